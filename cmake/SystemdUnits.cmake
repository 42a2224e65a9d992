# Run at install time (cmake --install): writes the console program's systemd user units, a service
# and a timer template for each of its jobs, into <prefix>/share/systemd/user, where a user's systemd
# finds them for a prefix of ~/.local. The instance is the account's NickName in POP3.ini
# (systemctl --user enable --now mailtool-sweep@NICK.timer). The service runs the installed program
# by its absolute path (the --prefix of the install, without DESTDIR) in its own folder, where its
# files are. Expects MAILSHELL_UNITS ("program|job" entries), MAILSHELL_PROGRAM_FOLDER and
# CMAKE_INSTALL_PREFIX.

include("${CMAKE_CURRENT_LIST_DIR}/InstalledFolder.cmake")

# A value in which systemd would read "%" as a specifier and "$" as a variable.
function(unit_value out value)
    string(REPLACE "%" "%%" value "${value}")
    string(REPLACE "$" "$$" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The program word of ExecStart: in double quotes, a backslash and a double quote escaped.
function(unit_program out path)
    string(REGEX REPLACE "([\\\\\"])" "\\\\\\1" quoted "${path}")
    unit_value(quoted "\"${quoted}\"")
    set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

set(what_sweep "Sweep the bounces of the POP3 account %I into Skelby.log")
set(what_purge "Empty the POP3 account %I, logging each message to Quassel.log")
set(what_download "Download the POP3 account %I into the drop folder")
set(what_check "Check the POP3 account %I")

set(units "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/systemd/user")
file(MAKE_DIRECTORY "${units}")
foreach(entry IN LISTS MAILSHELL_UNITS)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 program)
    list(GET fields 1 job)
    unit_program(exec "${folder}/${program}")
    unit_value(workdir "${folder}")
    set(service "${units}/${program}-${job}@.service")
    message(STATUS "Installing: ${service}")
    file(WRITE "${service}" "[Unit]
Description=${what_${job}}

[Service]
Type=oneshot
WorkingDirectory=${workdir}
ExecStart=${exec} ${job} --account %I
# Stopped by systemctl stop (SIGTERM), the run ends as a closed window's does: not a failure.
SuccessExitStatus=143
")
    set(timer "${units}/${program}-${job}@.timer")
    message(STATUS "Installing: ${timer}")
    file(WRITE "${timer}" "[Unit]
Description=${what_${job}}, daily

[Timer]
OnCalendar=daily
RandomizedDelaySec=10min
Persistent=true

[Install]
WantedBy=timers.target
")
endforeach()
