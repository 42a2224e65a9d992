# The house by folder: under mailshell/, a file's folder tells its library (core/ the core,
# signin/ the sign-in, ui/ the windows) and its room (core/pop, ui/grid, signin ...), and a room
# includes only rooms on floors below its own, so every arrow of the includes points down. Run as
# `cmake -DROOT=dir -DCORE=a;b -DSIGNIN=c -DUI=d -P CheckRooms.cmake`; fails with the offending
# files and lines.
#   ROOT    the mailshell folder
#   CORE, SIGNIN, UI  each library's sources, absolute paths
cmake_policy(VERSION 3.25)
# The floors, lowest first. A new room gets its floor here, above every room it includes.
set(floors
    "core/text=1" "core/files=2" "core/pop=2" "core/bounces=2" "core/grid=2" "core/ipc=3"
    "core/run=4" "signin=5" "ui/shell=6" "ui/grid=7" "ui/run=7")
foreach(entry IN LISTS floors)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 room)
    list(GET pair 1 floor)
    set("floor_${room}" ${floor})
endforeach()

# The room of a path below ROOT (or of an include written from it): core/<room>, ui/<room>, or
# the first folder; empty for a path outside the rooms.
function(room_of path out)
    set(room "")
    if(path MATCHES "^((core|ui)/[^/]+)/")
        set(room "${CMAKE_MATCH_1}")
    elseif(path MATCHES "^([^/]+)/")
        set(room "${CMAKE_MATCH_1}")
    endif()
    set(${out} "${room}" PARENT_SCOPE)
endfunction()

set(problems "")
foreach(entry IN ITEMS "CORE=core/" "SIGNIN=signin/" "UI=ui/")
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 library)
    list(GET pair 1 folder)
    foreach(source IN LISTS ${library})
        file(RELATIVE_PATH relative "${ROOT}" "${source}")
        if(relative MATCHES "^\\.\\./")
            continue() # a program's own library: its folder is the program's
        endif()
        if(NOT relative MATCHES "^${folder}")
            string(APPEND problems "${relative}: a source of the ${library} library outside ${folder}\n")
            continue()
        endif()
        room_of("${relative}" room)
        if(NOT DEFINED "floor_${room}")
            string(APPEND problems "${relative}: the room ${room} has no floor (add it to CheckRooms.cmake)\n")
            continue()
        endif()
        set(floor "${floor_${room}}")
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" header "${line}")
            room_of("${header}" target)
            if(target STREQUAL room OR NOT DEFINED "floor_${target}")
                continue()
            endif()
            if(NOT floor_${target} LESS floor)
                string(APPEND problems
                       "${relative}: ${line} (${room} reaches ${target}, a room on its floor or above)\n")
            endif()
        endforeach()
    endforeach()
endforeach()
if(problems)
    message(FATAL_ERROR "The rooms' includes or folders break the house:\n${problems}")
endif()
message(STATUS "Every source lies in its library's folder and includes only rooms below its own")
