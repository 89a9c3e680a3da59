# Removes what `cmake --install` put in place: every file of the install
# manifest, below the DESTDIR of that install (recorded by
# tools/install_dirs.cmake; a DESTDIR in the environment takes its place),
# then the folders that the install created, once they are empty.
#   cmake -DMANIFEST=<build>/install_manifest.txt -P tools/uninstall.cmake
if(NOT MANIFEST)
  message(FATAL_ERROR "MANIFEST is not set")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "${MANIFEST} does not exist: nothing was installed from this build folder")
endif()

string(REPLACE "install_manifest" "install_dirs" record "${MANIFEST}")
set(destdir "")
set(created_dirs "")
if(EXISTS "${record}")
  file(STRINGS "${record}" lines)
  foreach(line IN LISTS lines)
    if(line MATCHES "^destdir:(.*)$")
      set(destdir "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^dir:(.+)$")
      list(APPEND created_dirs "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  set(destdir "$ENV{DESTDIR}")
endif()

file(STRINGS "${MANIFEST}" installed_files)
foreach(file IN LISTS installed_files)
  set(installed "${destdir}${file}")
  if(IS_SYMLINK "${installed}" OR EXISTS "${installed}")
    message(STATUS "Removing ${installed}")
    file(REMOVE "${installed}")
    if(EXISTS "${installed}")
      message(FATAL_ERROR "could not remove ${installed}")
    endif()
  endif()
endforeach()
file(REMOVE "${MANIFEST}")

# The folders deepest first; a folder still holding anything (files of
# other programs) stays.
foreach(dir IN LISTS created_dirs)
  file(GLOB left "${dir}/*" "${dir}/.*")
  if(IS_DIRECTORY "${dir}" AND NOT left)
    message(STATUS "Removing folder ${dir}")
    file(REMOVE_RECURSE "${dir}")
  endif()
endforeach()
file(REMOVE "${record}")
