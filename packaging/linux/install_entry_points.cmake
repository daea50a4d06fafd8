# Runs at install time, inside cmake_install.cmake: CMAKE_INSTALL_PREFIX is the final prefix.
get_filename_component(dovra_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(dovra_root "$ENV{DESTDIR}${dovra_prefix}")

file(MAKE_DIRECTORY "${dovra_root}/bin")
file(REMOVE "${dovra_root}/bin/dovra")
file(CREATE_LINK "../${dovra_app_folder}/dovra" "${dovra_root}/bin/dovra" SYMBOLIC)
message(STATUS "Installing: ${dovra_root}/bin/dovra -> ../${dovra_app_folder}/dovra")

# A plain path goes into Exec as it is: xdg-open on a desktop it does not know splits Exec at
# spaces and cannot run a quoted program. Any other path is quoted, so a prefix with spaces
# works: inside the quotes ", `, $ and \ are escaped with a backslash, % is doubled, and the
# value's own escaping doubles every backslash again.
set(dovra_exec "${dovra_prefix}/bin/dovra")
if(NOT dovra_exec MATCHES "^[A-Za-z0-9/._+,:@=-]+$")
  string(REPLACE "\\" "\\\\" dovra_exec "${dovra_exec}")
  string(REPLACE "\"" "\\\"" dovra_exec "${dovra_exec}")
  string(REPLACE "`" "\\`" dovra_exec "${dovra_exec}")
  string(REPLACE "$" "\\$" dovra_exec "${dovra_exec}")
  string(REPLACE "%" "%%" dovra_exec "${dovra_exec}")
  string(REPLACE "\\" "\\\\" dovra_exec "${dovra_exec}")
  set(dovra_exec "\"${dovra_exec}\"")
endif()
configure_file("${dovra_desktop_template}" "${dovra_desktop_staging}" @ONLY)
file(INSTALL DESTINATION "${dovra_prefix}/share/applications" TYPE FILE
  FILES "${dovra_desktop_staging}")

# The polkit action names the installed helper, so pkexec shows its message for that program
# alone. polkit reads actions only from /usr/share/polkit-1/actions: under another prefix the
# file is installed all the same, and pkexec falls back to its generic question.
set(dovra_update_helper "${dovra_prefix}/${dovra_app_folder}/dovra-update-helper")
string(REPLACE "&" "&amp;" dovra_update_helper "${dovra_update_helper}")
string(REPLACE "<" "&lt;" dovra_update_helper "${dovra_update_helper}")
string(REPLACE ">" "&gt;" dovra_update_helper "${dovra_update_helper}")
configure_file("${dovra_policy_template}" "${dovra_policy_staging}" @ONLY)
file(INSTALL DESTINATION "${dovra_prefix}/share/polkit-1/actions" TYPE FILE
  FILES "${dovra_policy_staging}")
