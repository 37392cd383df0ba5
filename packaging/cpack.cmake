# CPack's Debian generator for the package laid out by the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvara)
set(CPACK_PACKAGE_VERSION ${KV_RELEASE_VERSION})
set(CPACK_PACKAGE_VENDOR "Moravin Information Technology")
set(CPACK_PACKAGE_CONTACT "Kelvara maintainers <maintainers@kelvara.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for a recruitment management server")
set(CPACK_PACKAGE_DESCRIPTION
    "The client shows the company's recruitment server in its first tab and job
sites from the user's list in further tabs. Resumes downloaded from a site
marked for automatic upload are queued and uploaded through the logged-in
server page. An updater beside the client installs new versions.")
# The install destinations are relative to the package root.
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The dependencies come from the binaries (the engine library's symbols also
# bring its helper program, libqt6webenginecore6-bin).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese texts need a font that has them.
# xdg-utils: 打开文件 and 打开所在文件夹 in the upload history hand files to
# xdg-open where the desktop runs no portal.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, xdg-utils")

# /opt belongs to the system (base-files makes it): the package lists only
# /opt/kelvara and below, so that removing it leaves /opt alone.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_post_build.cmake)
set(CPACK_KV_PYTHON ${Python3_EXECUTABLE})
set(CPACK_KV_SHARED_FOLDERS ${CMAKE_CURRENT_LIST_DIR}/release/deb_shared_folders.py)

include(CPack)
