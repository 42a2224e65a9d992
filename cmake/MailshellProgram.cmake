# mailshell_add_program: one place that declares a program of the suite.
#
#   mailshell_add_program(<Program>
#       [LIBRARY <name>]          its folder's libraries, <name>_core (the logic, linking mailshell_core
#                                 only) and <name>_lib (the window, linking mailshell_ui); by default
#                                 the folder's name. A second program of the same folder names the
#                                 same LIBRARY and gives no CORE or UI sources.
#       [CORE <sources>...]       the logic, in the folder itself
#       [UI <sources>...]         the window, in the folder's window/
#       MAIN <source>             its main(), which calls the shared start-up (window/main.cpp)
#       [DEFINITIONS <defs>...]   compile definitions of the program alone
#       ICON <picture>            mailshell/resources/icons/<picture>.svg, installed as its icon
#       GENERIC_NAME <text>       its desktop entry's GenericName
#       COMMENT <text>            its desktop entry's Comment
#       [TESTS <folders>...])     folders below tests/ that hold its own tests
#
#   mailshell_add_program(<program> CONSOLE
#       [LIBRARY <name>] [CORE <sources>...] MAIN <source> [DEFINITIONS <defs>...]
#       [LINKS <libraries>...]    core libraries of other folders whose logic it runs
#       [UNITS <jobs>...]         jobs with a systemd user service and timer template each
#       [TESTS <folders>...])
#
# The program is built into the one program folder (build/bin) and installed with its icon and its
# desktop entry. A CONSOLE program has no window: it links <name>_core, the sign-in's secret source
# and its LINKS only (no Gui or Widgets), and gets neither icon nor desktop entry; its UNITS are
# written at install time (cmake/SystemdUnits.cmake). The global properties MAILSHELL_PROGRAMS
# (names), MAILSHELL_DESKTOP_ENTRIES ("name|generic name|comment"), MAILSHELL_SYSTEMD_UNITS
# ("program|job") and MAILSHELL_PROGRAM_TESTS (test folders) collect what the tests and the
# install step need.
function(mailshell_add_program program)
    cmake_parse_arguments(P "CONSOLE" "LIBRARY;MAIN;ICON;GENERIC_NAME;COMMENT" "CORE;UI;DEFINITIONS;TESTS;LINKS;UNITS"
                          ${ARGN})
    set(required MAIN)
    if(NOT P_CONSOLE)
        list(APPEND required ICON GENERIC_NAME COMMENT)
    endif()
    foreach(name IN LISTS required)
        if(NOT P_${name})
            message(FATAL_ERROR "mailshell_add_program(${program}): ${name} is missing")
        endif()
    endforeach()
    if(NOT P_LIBRARY)
        get_filename_component(P_LIBRARY "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    endif()
    # The path tells the library: a window program's window and main() lie in window/, its logic
    # beside them in the folder itself.
    foreach(source IN LISTS P_CORE)
        if(source MATCHES "/")
            message(FATAL_ERROR "mailshell_add_program(${program}): the logic ${source} lies outside its folder")
        endif()
    endforeach()
    set(window_sources ${P_UI})
    if(NOT P_CONSOLE)
        list(APPEND window_sources ${P_MAIN})
    endif()
    foreach(source IN LISTS window_sources)
        if(NOT source MATCHES "^window/[^/]+$")
            message(FATAL_ERROR "mailshell_add_program(${program}): the window's ${source} lies outside window/")
        endif()
    endforeach()

    if(P_CORE)
        qt_add_library(${P_LIBRARY}_core STATIC ${P_CORE})
        target_include_directories(${P_LIBRARY}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${P_LIBRARY}_core PUBLIC mailshell_core)
        set(core_sources ${P_CORE})
        list(FILTER core_sources INCLUDE REGEX "\\.(h|cpp)$")
        list(TRANSFORM core_sources PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
        set_property(GLOBAL APPEND PROPERTY MAILSHELL_CORE_SOURCES ${core_sources})
    endif()
    if(P_UI)
        qt_add_library(${P_LIBRARY}_lib STATIC ${P_UI})
        target_include_directories(${P_LIBRARY}_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/window)
        target_link_libraries(${P_LIBRARY}_lib PUBLIC mailshell_ui)
        if(TARGET ${P_LIBRARY}_core)
            target_link_libraries(${P_LIBRARY}_lib PUBLIC ${P_LIBRARY}_core)
        endif()
    endif()
    if(P_CONSOLE)
        if(P_UI OR NOT TARGET ${P_LIBRARY}_core)
            message(FATAL_ERROR "mailshell_add_program(${program}): a CONSOLE program has a core library and no UI")
        endif()
        qt_add_executable(${program} ${P_MAIN})
        target_link_libraries(${program} PRIVATE ${P_LIBRARY}_core mailshell_signin ${P_LINKS})
    else()
        if(NOT TARGET ${P_LIBRARY}_lib)
            message(FATAL_ERROR "mailshell_add_program(${program}): no window library ${P_LIBRARY}_lib")
        endif()
        qt_add_executable(${program} WIN32 ${P_MAIN})
        target_link_libraries(${program} PRIVATE ${P_LIBRARY}_lib)
    endif()
    if(P_DEFINITIONS)
        target_compile_definitions(${program} PRIVATE ${P_DEFINITIONS})
    endif()
    add_dependencies(mailshell_programs ${program})

    install(TARGETS ${program} RUNTIME DESTINATION "${MAILSHELL_PROGRAM_FOLDER}")
    set_property(GLOBAL APPEND PROPERTY MAILSHELL_PROGRAMS ${program})
    set_property(GLOBAL APPEND PROPERTY MAILSHELL_PROGRAM_TESTS ${P_TESTS})
    if(P_CONSOLE)
        foreach(job IN LISTS P_UNITS)
            set_property(GLOBAL APPEND PROPERTY MAILSHELL_SYSTEMD_UNITS "${program}|${job}")
        endforeach()
        return()
    endif()
    string(TOLOWER "${program}" id)
    install(FILES ${PROJECT_SOURCE_DIR}/mailshell/resources/icons/${P_ICON}.svg
            DESTINATION share/icons/hicolor/scalable/apps RENAME mailshell-${id}.svg)
    set_property(GLOBAL APPEND PROPERTY MAILSHELL_DESKTOP_ENTRIES "${program}|${P_GENERIC_NAME}|${P_COMMENT}")
endfunction()
