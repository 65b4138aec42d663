# The Windows module: the COM in-process server over the core library, with
# its type library bound in as a resource. Included from src/CMakeLists.txt
# in the Windows tree only.

# widl needs the base interfaces' IDL (Wine's development headers) and the
# OLE automation type library that the library's type library imports.
find_path(PCSC1C_IDL_INCLUDE oaidl.idl PATHS /usr/include/wine/wine/windows
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
find_path(PCSC1C_STDOLE_DIR stdole2.tlb
  PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows
        /usr/lib/wine/x86_64-windows /usr/lib/wine/i386-windows
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_widl_width --win64)
else()
  set(_widl_width --win32)
endif()

# Generated declarations, one folder for every user of the interfaces:
# pcsc1c_idl.h (the interfaces and classes), pcsc1c_idl_i.c (their
# identifiers) and pcsc1c.tlb.
set(PCSC1C_IDL_DIR ${CMAKE_BINARY_DIR}/generated/idl)
set(_idl ${CMAKE_CURRENT_SOURCE_DIR}/bindings/com/idl/pcsc1c.idl)
file(MAKE_DIRECTORY ${PCSC1C_IDL_DIR})
add_custom_command(
  OUTPUT ${PCSC1C_IDL_DIR}/pcsc1c_idl.h ${PCSC1C_IDL_DIR}/pcsc1c_idl_i.c ${PCSC1C_IDL_DIR}/pcsc1c.tlb
  COMMAND ${PCSC1C_WIDL} ${_widl_width} -I${PCSC1C_IDL_INCLUDE} -L${PCSC1C_STDOLE_DIR}
          -h -H ${PCSC1C_IDL_DIR}/pcsc1c_idl.h
          -u -U ${PCSC1C_IDL_DIR}/pcsc1c_idl_i.c
          -t -T ${PCSC1C_IDL_DIR}/pcsc1c.tlb
          ${_idl}
  DEPENDS ${_idl}
  VERBATIM)
# The interface identifiers as data, and the header folder for those who
# include pcsc1c_idl.h (the module, and test hosts that drive it).
add_library(pcsc1c_idl STATIC ${PCSC1C_IDL_DIR}/pcsc1c_idl_i.c)
target_include_directories(pcsc1c_idl SYSTEM PUBLIC ${PCSC1C_IDL_DIR})
target_link_libraries(pcsc1c_idl PUBLIC ole32 oleaut32 uuid)

target_link_libraries(pcsc1c_core PUBLIC winscard)

add_library(pcsc1c_module SHARED
  bindings/com/entry_win.cpp
  bindings/com/com_component_win.cpp
  bindings/com/com_value_win.cpp
  bindings/com/com_event_win.cpp
  bindings/com/registry_win.cpp
  ${PCSC1C_NATIVE_BINDING}
  bindings/com/pcsc1c.def
  bindings/com/pcsc1c.rc)
set_target_properties(pcsc1c_module PROPERTIES OUTPUT_NAME pcsc1c PREFIX "")
# The resource compiler finds the type library beside the generated header.
set_source_files_properties(bindings/com/pcsc1c.rc PROPERTIES
  OBJECT_DEPENDS ${PCSC1C_IDL_DIR}/pcsc1c.tlb)
target_include_directories(pcsc1c_module PRIVATE ${PCSC1C_IDL_DIR})
target_link_libraries(pcsc1c_module PRIVATE pcsc1c_core pcsc1c_idl ole32 oleaut32 user32 advapi32)
# The four entries are exported by their plain names, also where the
# 32-bit calling convention decorates them.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  target_link_options(pcsc1c_module PRIVATE -Wl,--enable-stdcall-fixup)
endif()
