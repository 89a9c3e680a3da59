# Runs at the start of `cmake --install`: records DESTDIR (the install
# manifest names the files without it) and every destination folder (and
# parent folder) that does not exist yet, so that the uninstall removes the
# files where they went and the folders the install created, and no others.
# The record sits beside the install manifest: install_dirs.txt, or
# install_dirs_<component>.txt for an install of one component. Lines:
# "destdir:<DESTDIR>" and "dir:<folder>". Expects INSTALL_SUBDIRS (folders
# relative to the prefix) and BINARY_DIR.
set(record "${BINARY_DIR}/install_dirs.txt")
if(CMAKE_INSTALL_COMPONENT)
  set(record "${BINARY_DIR}/install_dirs_${CMAKE_INSTALL_COMPONENT}.txt")
endif()
set(created "")
if(EXISTS "${record}")
  file(STRINGS "${record}" lines REGEX "^dir:")
  foreach(line IN LISTS lines)
    string(SUBSTRING "${line}" 4 -1 dir)
    list(APPEND created "${dir}")
  endforeach()
endif()
foreach(subdir IN LISTS INSTALL_SUBDIRS)
  set(dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${subdir}")
  cmake_path(NORMAL_PATH dir)
  string(REGEX REPLACE "/+$" "" dir "${dir}")
  while(dir AND NOT IS_DIRECTORY "${dir}")
    list(APPEND created "${dir}")
    cmake_path(GET dir PARENT_PATH dir)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES created)
# Deepest first, so that each folder is empty when its turn comes.
list(SORT created ORDER DESCENDING)
set(text "destdir:$ENV{DESTDIR}\n")
foreach(dir IN LISTS created)
  string(APPEND text "dir:${dir}\n")
endforeach()
file(WRITE "${record}" "${text}")
