# The Debian package, built by `cpack` in a configured build folder (see
# scripts/package.sh): veradiroz_VERSION_ARCH.deb with both programs and
# everything `cmake --install` puts in place under /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veradiroz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${VERADIROZ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VERADIROZ_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries name every dependency, the X11 platform plugin included
# (Debian ships it in libqt6gui6). Qt's translations make its file dialog and
# the message boxes' buttons German.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sets German umlauts in HTML files as HTML entities")
# The long description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Veradiroz rewrites HTML files so that the German umlauts, the sharp s and
(c) stand in them as HTML entities (&auml;, &szlig;, &copy;), or every
Windows-1252 character beyond ASCII as a named or numeric reference. Each
file is read in its own encoding (UTF-8, Windows-1252 or ISO-8859-15) and is
either wholly converted or left as it was.
.
The package holds the desktop program veradiroz, which has a German user
interface with a file list, a viewer of the places to change and undo, and
its command-line companion veradiroz-cli for scripts, CI jobs and pre-commit
hooks, whose check command fails while a page still holds something to
convert.")

include(CPack)
