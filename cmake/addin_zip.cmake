# The add-in ZIP a 1C developer puts into a common template: MANIFEST.XML and
# the modules the platform loads through the Native API, the Linux x86_64
# module of this tree and, where the Windows trees are named
# (PCSC1C_WINDOWS_TREE, PCSC1C_WINDOWS_TREE32), their DLLs. Each module goes
# in without its debug information, which only makes the template larger.
# Nothing else goes in: the test stand-ins and the winscard relay of the
# Windows trees are not the product. Included from the top CMakeLists.txt in
# the Linux tree only; part of the default build.

set(PCSC1C_ADDIN_DIR ${CMAKE_BINARY_DIR}/addin)
set(PCSC1C_ADDIN_ZIP ${PCSC1C_ADDIN_DIR}/PCSC.zip)
# What goes into the ZIP is assembled here first, so the archive holds plain
# names and only the files listed.
set(_stage ${PCSC1C_ADDIN_DIR}/stage)

# One list per module, as "os|arch|name in the ZIP|source|objcopy".
set(_modules "Linux|x86_64|libpcsc1c_lin64.so|$<TARGET_FILE:pcsc1c_module>|${CMAKE_OBJCOPY}")
set(_module_depends pcsc1c_module $<TARGET_FILE:pcsc1c_module>)
foreach(width 64 32)
  if(width EQUAL 64)
    set(tree "${PCSC1C_WINDOWS_TREE}")
    set(arch x86_64)
    set(triplet x86_64-w64-mingw32)
  else()
    set(tree "${PCSC1C_WINDOWS_TREE32}")
    set(arch i386)
    set(triplet i686-w64-mingw32)
  endif()
  if(NOT tree)
    continue()
  endif()
  # The Windows trees are built before this one (tools/build-windows); the
  # DLL is a file to depend on, not a target of this tree.
  find_program(PCSC1C_OBJCOPY_WIN${width} ${triplet}-objcopy)
  if(NOT PCSC1C_OBJCOPY_WIN${width})
    message(FATAL_ERROR "${triplet}-objcopy (mingw-w64) is needed to strip ${tree}/bin/pcsc1c.dll")
  endif()
  list(APPEND _modules
    "Windows|${arch}|pcsc1c_win${width}.dll|${tree}/bin/pcsc1c.dll|${PCSC1C_OBJCOPY_WIN${width}}")
  list(APPEND _module_depends ${tree}/bin/pcsc1c.dll)
endforeach()

set(_components "")
set(_commands "")
set(_names "")
# "os:arch" of each module, for the tests that check the ZIP.
set(PCSC1C_ADDIN_PLATFORMS "")
foreach(module IN LISTS _modules)
  string(REPLACE "|" ";" fields "${module}")
  list(GET fields 0 os)
  list(GET fields 1 arch)
  list(GET fields 2 name)
  list(GET fields 3 source)
  list(GET fields 4 objcopy)
  string(APPEND _components
    "  <component os=\"${os}\" path=\"${name}\" type=\"native\" arch=\"${arch}\"/>\n")
  list(APPEND _commands COMMAND ${objcopy} --strip-debug ${source} ${_stage}/${name})
  list(APPEND _names ${name})
  list(APPEND PCSC1C_ADDIN_PLATFORMS ${os}:${arch})
endforeach()

# Written only when its text changes, so an unchanged manifest does not
# rebuild the ZIP.
file(CONFIGURE OUTPUT ${PCSC1C_ADDIN_DIR}/MANIFEST.XML
  CONTENT "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<bundle xmlns=\"http://v8.1c.ru/8.2/addin/bundle\" name=\"PCSC\">
${_components}</bundle>
")

add_custom_command(
  OUTPUT ${PCSC1C_ADDIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}
  COMMAND ${CMAKE_COMMAND} -E copy ${PCSC1C_ADDIN_DIR}/MANIFEST.XML ${_stage}/MANIFEST.XML
  ${_commands}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PCSC1C_ADDIN_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${_stage}
          ${CMAKE_COMMAND} -E tar cf ${PCSC1C_ADDIN_ZIP} --format=zip MANIFEST.XML ${_names}
  DEPENDS ${_module_depends} ${PCSC1C_ADDIN_DIR}/MANIFEST.XML ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Packing the add-in ZIP ${PCSC1C_ADDIN_ZIP}"
  VERBATIM)
add_custom_target(pcsc1c_addin_zip ALL DEPENDS ${PCSC1C_ADDIN_ZIP})
