# The Debian package: `cpack` in the build folder (./build.sh package) makes
# tarnwick_<version>_<arch>.deb from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "The Tarnwick developers")
set(CPACK_PACKAGE_CONTACT "The Tarnwick developers <developers@tarnwick.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client for MOO servers, made for MOO programmers")
set(CPACK_PACKAGE_DESCRIPTION [[
Tarnwick connects to a MOO server and shows its text in ANSI colours,
with a command line and a history. Around that terminal it offers a
workspace for the people who program MOO objects: the verb list of an
object, verbs in editor tabs with MOO colouring, compile with the failing
line selected, test runs whose tracebacks jump to the failing line, dump
capture, find and replace.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://tarnwick.org/)
# dpkg-shlibdeps works out the dependencies from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
