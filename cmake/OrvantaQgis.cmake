# Imported targets for Debian's QGIS 3.22 libraries: Qgis::Core and Qgis::Gui.
find_path(QGIS_INCLUDE_DIR qgsapplication.h PATHS /usr/include/qgis REQUIRED)
find_library(QGIS_CORE_LIBRARY qgis_core REQUIRED)
find_library(QGIS_GUI_LIBRARY qgis_gui REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's QGIS was built with QtWebKit; some of its headers need the define and path.
pkg_check_modules(QTWEBKIT REQUIRED IMPORTED_TARGET Qt5WebKitWidgets)
find_package(GDAL REQUIRED)

add_library(Qgis::Core UNKNOWN IMPORTED)
set_target_properties(Qgis::Core PROPERTIES
  IMPORTED_LOCATION "${QGIS_CORE_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${QGIS_INCLUDE_DIR}"
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${QGIS_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS "WITH_QTWEBKIT;_USE_MATH_DEFINES"
  INTERFACE_LINK_LIBRARIES "Qt5::Core;Qt5::Gui;Qt5::Widgets;Qt5::Xml;Qt5::PrintSupport;PkgConfig::QTWEBKIT;GDAL::GDAL")

add_library(Qgis::Gui UNKNOWN IMPORTED)
set_target_properties(Qgis::Gui PROPERTIES
  IMPORTED_LOCATION "${QGIS_GUI_LIBRARY}"
  INTERFACE_LINK_LIBRARIES "Qgis::Core")
