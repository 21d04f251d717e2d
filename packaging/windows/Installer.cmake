# The Windows installer: CPack (NSIS unless the builder picks another
# generator with cpack -G) over the installed folder, a Start-menu entry with
# the program's icon, and an inbound UDP firewall rule for the viewer: without
# one Windows drops the head's data stream and discovery replies (connected,
# started, and no picture). Included by packaging/CMakeLists.txt on Windows.
set(_ico ${CMAKE_CURRENT_LIST_DIR}/rova-sonar.ico)
set(CPACK_PACKAGE_NAME "RovaSonarViewer")
set(CPACK_PACKAGE_VENDOR "Rova")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Viewer for the Rova imaging sonar head")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Rova Sonar Viewer")
set(CPACK_PACKAGE_EXECUTABLES "rova-sonar;Rova sonar viewer")
if(NOT CPACK_GENERATOR)
  set(CPACK_GENERATOR NSIS)
endif()

set(CPACK_NSIS_MUI_ICON ${_ico})
set(CPACK_NSIS_MUI_UNIICON ${_ico})
set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\rova-sonar.exe")
set(CPACK_NSIS_DISPLAY_NAME "Rova sonar viewer")
set(CPACK_NSIS_PACKAGE_NAME "Rova sonar viewer")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY "bin")
# A second entry that draws in software: for PCs whose graphics driver
# cannot start the picture (remote desktops, virtual machines, old drivers),
# should the viewer's own fallback not catch it.
set(_soft "Rova sonar viewer (software drawing).lnk")
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER\\\\${_soft}' '$INSTDIR\\\\bin\\\\rova-sonar.exe' '--graphics software'")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
  "Delete '$SMPROGRAMS\\\\$START_MENU\\\\${_soft}'")
set(_rule "name=\\\"Rova sonar viewer\\\" program=\\\"$INSTDIR\\\\bin\\\\rova-sonar.exe\\\"")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
  "nsExec::ExecToLog 'netsh advfirewall firewall delete rule ${_rule}'
   nsExec::ExecToLog 'netsh advfirewall firewall add rule ${_rule} dir=in action=allow protocol=UDP profile=any enable=yes'")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
  "nsExec::ExecToLog 'netsh advfirewall firewall delete rule ${_rule}'")

include(CPack)
