# Run at install time (cmake --install): writes a desktop entry for each program, with the program's
# absolute path as it is installed (the --prefix of the install, without DESTDIR) and its folder as
# the working folder, so that a program started from the desktop's menu finds its files and its
# siblings there. Expects MAILSHELL_PROGRAMS (name|generic name|comment entries), the program folder
# MAILSHELL_PROGRAM_FOLDER (relative to the prefix, or absolute) and CMAKE_INSTALL_PREFIX.

include("${CMAKE_CURRENT_LIST_DIR}/InstalledFolder.cmake")

# A string value of a desktop entry: a backslash is written doubled.
function(entry_string out value)
    string(REPLACE "\\" "\\\\" value "${value}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Exec's program: quoted, with the characters that mean something inside the quotes escaped, then as a
# string value; a "%" is doubled so that it is no field code.
function(exec_program out path)
    string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" quoted "${path}")
    string(REPLACE "%" "%%" quoted "${quoted}")
    entry_string(quoted "\"${quoted}\"")
    set(${out} "${quoted}" PARENT_SCOPE)
endfunction()

set(applications "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications")
file(MAKE_DIRECTORY "${applications}")
foreach(program IN LISTS MAILSHELL_PROGRAMS)
    string(REPLACE "|" ";" fields "${program}")
    list(GET fields 0 name)
    list(GET fields 1 generic)
    list(GET fields 2 comment)
    string(TOLOWER "${name}" id)
    exec_program(exec "${folder}/${name}")
    entry_string(path "${folder}")
    set(file "${applications}/mailshell-${id}.desktop")
    message(STATUS "Installing: ${file}")
    file(WRITE "${file}" "[Desktop Entry]
Type=Application
Version=1.4
Name=${name}
GenericName=${generic}
Comment=${comment}
Icon=mailshell-${id}
Exec=${exec}
Path=${path}
Terminal=false
Categories=Network;Email;
")
endforeach()
