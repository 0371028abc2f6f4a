# The Debian package: `cpack -G DEB` in a configured build folder (or
# scripts/package) makes build/quire_VERSION_ARCH.deb from the install rules.
# Dependencies come from dpkg-shlibdeps alone: the web engine library's
# symbols file names the package of its helper process
# (libqt6webenginecore6-bin) beside the library's own, so naming it here too
# listed it twice.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quire)
set(CPACK_PACKAGE_VENDOR "Quire developers")
set(CPACK_PACKAGE_CONTACT "Quire developers <quire@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reader for e-books packed in Windows executables")
set(CPACK_PACKAGE_DESCRIPTION
    "Quire reads e-books that are small web sites packed inside a Windows executable, \
without running the executable, and shows them in an embedded web engine. It adds a \
menu entry, a MIME type and a thumbnailer for book executables to the desktop. \
quire-tool lists, extracts, searches and packs books on the command line.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
