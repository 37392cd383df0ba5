#!/usr/bin/env python3
"""The time of a release and the last day its update document is valid.

  release_time.py CHANGELOG DAYS      prints "EPOCH EXPIRES" for a release
  release_time.py --today DAYS        prints today (UTC) + DAYS, for renewing

A release takes its time from the date of the changelog's latest entry, not
from the clock, so that two builds of one commit give the same bytes: EPOCH
(seconds) becomes SOURCE_DATE_EPOCH for the build, the package and the zip,
and EXPIRES is that entry's day + DAYS (YYYY-MM-DD, UTC). A release whose
document would already have expired is refused: it could only ever be
rejected by the updaters. Any refusal is one line on stderr and exit status 2.
"""
import datetime
import email.utils
import re
import sys

MAX_DAYS = 3650


class Refusal(Exception):
    pass


def days_of(text):
    if not re.fullmatch(r"[1-9][0-9]{0,3}", text) or int(text) > MAX_DAYS:
        raise Refusal("--expires-days %r: a whole number of days from 1 to %d" % (text, MAX_DAYS))
    return int(text)


def latest_entry_time(path):
    try:
        lines = open(path, encoding="utf-8").read().splitlines()
    except OSError as error:
        raise Refusal("%s: %s" % (path, error.strerror))
    # The first trailer line ends the latest entry: " -- NAME <MAIL>  DATE".
    for line in lines:
        match = re.match(r" -- .*?>  (.+)$", line)
        if match:
            try:
                when = email.utils.parsedate_to_datetime(match.group(1))
            except (TypeError, ValueError):
                when = None
            if when is None or when.tzinfo is None:
                raise Refusal("%s: the latest entry's date %r is not an RFC 2822 date"
                              % (path, match.group(1)))
            return when
    raise Refusal("%s has no entry with a \" -- NAME <MAIL>  DATE\" line" % path)


def main():
    args = sys.argv[1:]
    today = datetime.datetime.now(datetime.timezone.utc).date()
    try:
        if len(args) != 2:
            sys.exit("usage: release_time.py CHANGELOG DAYS | release_time.py --today DAYS")
        days = datetime.timedelta(days=days_of(args[1]))
        if args[0] == "--today":
            print((today + days).isoformat())
            return
        when = latest_entry_time(args[0])
        day = when.astimezone(datetime.timezone.utc).date()
        expires = day + days
        if expires < today:
            raise Refusal(
                "the update document would have expired on %s (the changelog's latest entry, "
                "%s, + %s days); renew a published release with \"scripts/release resign\", or "
                "give a larger --expires-days" % (expires, day, days.days))
        print(int(when.timestamp()), expires.isoformat())
    except Refusal as refusal:
        print("release: %s" % refusal, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
