// The functions an auto-config script may call, run before the script in
// the same engine. __kvPacWorld is the C++ side: resolve(name), myAddress(),
// now().
namespace kv::net::detail {

// The declaration is needed because a const array at namespace scope otherwise has internal
// linkage; with the extern declaration, pac_resolver.cpp can refer to this same array through its
// own extern declaration of the name.
extern const char kPacFunctions[];
const char kPacFunctions[] = R"JS(
var __kvDays = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __kvMonths = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN',
                  'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];

function __kvText(value) { return String(value).toLowerCase(); }

// An IPv4 address as a number, or null.
function __kvIPv4(text) {
    var parts = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(String(text));
    if (!parts)
        return null;
    var number = 0;
    for (var i = 1; i <= 4; ++i) {
        var part = Number(parts[i]);
        if (part > 255)
            return null;
        number = number * 256 + part;
    }
    return number;
}

// Ranges that end before they start go round: FRI to MON, DEC to FEB.
function __kvWithin(value, first, last) {
    return first <= last ? first <= value && value <= last : value >= first || value <= last;
}

// The arguments without a trailing "GMT", and whether it was there.
function __kvTimeArguments(list) {
    var args = Array.prototype.slice.call(list);
    var gmt = args.length > 0 && String(args[args.length - 1]).toUpperCase() === 'GMT';
    if (gmt)
        args.pop();
    return { args: args, gmt: gmt };
}

function __kvNow(gmt) {
    var now = new Date(__kvPacWorld.now());
    return gmt ? { year: now.getUTCFullYear(), month: now.getUTCMonth(), day: now.getUTCDate(),
                   weekday: now.getUTCDay(), seconds: now.getUTCHours() * 3600 +
                   now.getUTCMinutes() * 60 + now.getUTCSeconds() }
               : { year: now.getFullYear(), month: now.getMonth(), day: now.getDate(),
                   weekday: now.getDay(), seconds: now.getHours() * 3600 +
                   now.getMinutes() * 60 + now.getSeconds() };
}

function isPlainHostName(host) { return String(host).indexOf('.') < 0; }

function dnsDomainIs(host, domain) {
    host = __kvText(host);
    domain = __kvText(domain);
    return host.length >= domain.length && host.substring(host.length - domain.length) === domain;
}

function localHostOrDomainIs(host, hostdom) {
    host = __kvText(host);
    hostdom = __kvText(hostdom);
    return host === hostdom || (isPlainHostName(host) && hostdom.indexOf(host + '.') === 0);
}

function dnsResolve(host) {
    var address = __kvPacWorld.resolve(String(host));
    return address ? address : null;
}

function isResolvable(host) { return dnsResolve(host) !== null; }

function myIpAddress() { return __kvPacWorld.myAddress(); }

function dnsDomainLevels(host) { return String(host).split('.').length - 1; }

function isInNet(host, pattern, mask) {
    var address = __kvIPv4(host);
    if (address === null) {
        var resolved = dnsResolve(host);
        address = resolved === null ? null : __kvIPv4(resolved);
    }
    var net = __kvIPv4(pattern), bits = __kvIPv4(mask);
    if (address === null || net === null || bits === null)
        return false;
    return ((address & bits) >>> 0) === ((net & bits) >>> 0);
}

// Shell patterns: * any run of characters, ? one; the rest stands for itself.
function shExpMatch(text, pattern) {
    var source = '';
    pattern = String(pattern);
    for (var i = 0; i < pattern.length; ++i) {
        var c = pattern.charAt(i);
        if (c === '*')
            source += '.*';
        else if (c === '?')
            source += '.';
        else
            source += c.replace(/[\\^$.|+()[\]{}\/-]/g, '\\$&');
    }
    return new RegExp('^' + source + '$').test(String(text));
}

function weekdayRange() {
    var a = __kvTimeArguments(arguments);
    if (a.args.length < 1 || a.args.length > 2)
        return false;
    var first = __kvDays.indexOf(String(a.args[0]).toUpperCase());
    var last = a.args.length === 2 ? __kvDays.indexOf(String(a.args[1]).toUpperCase()) : first;
    if (first < 0 || last < 0)
        return false;
    return __kvWithin(__kvNow(a.gmt).weekday, first, last);
}

// Each argument is a day of the month (1-31), a month's name, or a year (a
// number above 31). One alone must match today; otherwise the first half of
// the arguments is where the range starts and the second where it ends, each
// naming the same fields.
function dateRange() {
    var a = __kvTimeArguments(arguments);
    var fields = a.args.map(function (value) {
        var text = String(value).toUpperCase();
        var month = __kvMonths.indexOf(text);
        if (month >= 0)
            return { kind: 'month', value: month };
        if (!/^\d+$/.test(text))
            return null;
        var number = Number(text);
        if (number >= 1 && number <= 31)
            return { kind: 'day', value: number };
        return number > 31 ? { kind: 'year', value: number } : null;
    });
    if (fields.length < 1 || fields.length > 6 || fields.indexOf(null) >= 0)
        return false;
    var today = __kvNow(a.gmt);
    if (fields.length === 1)
        return today[fields[0].kind] === fields[0].value;
    if (fields.length % 2 !== 0)
        return false;
    var half = fields.length / 2;
    var start = {}, end = {};
    for (var i = 0; i < half; ++i) {
        var kind = fields[i].kind;
        if (fields[half + i].kind !== kind || start.hasOwnProperty(kind))
            return false;
        start[kind] = fields[i].value;
        end[kind] = fields[half + i].value;
    }
    // Year, month and day as one number, of the fields named only.
    function key(date) {
        return (start.hasOwnProperty('year') ? date.year * 10000 : 0) +
               (start.hasOwnProperty('month') ? date.month * 100 : 0) +
               (start.hasOwnProperty('day') ? date.day : 0);
    }
    if (start.hasOwnProperty('year'))
        return key(start) <= key(today) && key(today) <= key(end);
    return __kvWithin(key(today), key(start), key(end));
}

// timeRange(h) is that hour; (h1, h2) from h1:00 until h2:00; (h1, m1, h2, m2)
// to the end of minute m2; (h1, m1, s1, h2, m2, s2) to second s2.
function timeRange() {
    var a = __kvTimeArguments(arguments);
    var n = a.args.map(Number);
    for (var i = 0; i < n.length; ++i) {
        var limit = n.length === 6 && i % 3 !== 0 || n.length === 4 && i % 2 !== 0 ? 59 : 23;
        if (!(Number.isInteger(n[i]) && n[i] >= 0 && n[i] <= limit))
            return false;
    }
    var now = __kvNow(a.gmt).seconds;
    switch (n.length) {
    case 1:
        return Math.floor(now / 3600) === n[0];
    case 2:
        if (n[0] === n[1])
            return Math.floor(now / 3600) === n[0];
        return __kvWithin(now, n[0] * 3600, (n[1] * 3600 + 86399) % 86400);
    case 4:
        return __kvWithin(now, n[0] * 3600 + n[1] * 60, n[2] * 3600 + n[3] * 60 + 59);
    case 6:
        return __kvWithin(now, n[0] * 3600 + n[1] * 60 + n[2], n[3] * 3600 + n[4] * 60 + n[5]);
    }
    return false;
}

// Scripts written for browsers call it while debugging.
function alert(message) {}
)JS";

} // namespace kv::net::detail
