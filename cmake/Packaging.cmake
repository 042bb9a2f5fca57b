# The Debian package (scripts/package-deb runs cpack -G DEB in a build folder): the three
# programs, the desktop entry and the icon that the install rules of src/app name. The shared
# libraries the programs link are found by dpkg-shlibdeps; what they load at run time is named
# here: Qt's platform plugins (the program cannot open a window without them), and, recommended,
# Qt's Chinese translations, the desktop opener and a font with Chinese characters.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME marrowfin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Marrowfin")
set(CPACK_PACKAGE_CONTACT "Marrowfin developers <marrowfin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Turns 1688 marketplace items into Taobao Assistant import packages")
set(CPACK_PACKAGE_DESCRIPTION
    "Marrowfin gathers items of the 1688 wholesale marketplace into a list and writes import\n\
packages for the Taobao Assistant and the Alibaba Business Assistant. The package holds the\n\
desktop program (marrowfin), the command-line program (marrowfin-cli) and a demo marketplace\n\
(marrowfin-market) to try both without the real sites.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-translations-l10n, xdg-utils, fonts-wqy-zenhei | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
# Packing needs only the installed programs (scripts/package-deb builds them), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
include(CPack)
