# Run at install time by the scripts that write files naming the installed programs (desktop
# entries, systemd units): sets `folder` to the programs' installed folder, MAILSHELL_PROGRAM_FOLDER
# taken relative to the install prefix (the --prefix of the install, without DESTDIR) unless it is
# absolute, normalised and without a trailing slash.
if(IS_ABSOLUTE "${MAILSHELL_PROGRAM_FOLDER}")
    set(folder "${MAILSHELL_PROGRAM_FOLDER}")
else()
    set(folder "${CMAKE_INSTALL_PREFIX}/${MAILSHELL_PROGRAM_FOLDER}")
endif()
cmake_path(NORMAL_PATH folder)
string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
