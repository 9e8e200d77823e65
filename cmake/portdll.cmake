include("${PROJECT_SOURCE_DIR}/contract/procedures.cmake")

# quorlen_port_dll(TARGET [SETTINGS] [OMIT NAME...]): makes the shared library TARGET a
# port.dll for Windows: named port.dll, exporting the procedures of the contract by their
# plain names (no stdcall @n), except those after OMIT, and with SETTINGS our own libraries'
# QUORLENSETTINGS and QUORLENREADAHEAD. Its sources define the procedures without
# __declspec(dllexport), so the generated .def file alone decides what is exported. Any
# library that stands in for "port" on Windows uses this.
function(quorlen_port_dll target)
  cmake_parse_arguments(P "SETTINGS" "" "OMIT" ${ARGN})
  set(def "EXPORTS\n")
  foreach(name IN LISTS QUORLEN_PORT_PROCEDURES)
    if(NOT name IN_LIST P_OMIT)
      string(APPEND def "  ${name}\n")
    endif()
  endforeach()
  if(P_SETTINGS)
    string(APPEND def "  QUORLENSETTINGS\n  QUORLENREADAHEAD\n")
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}.def")
  file(WRITE "${file}" "${def}")
  target_sources(${target} PRIVATE "${file}")
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME port)
  # --enable-stdcall-fixup lets the plain names of the .def file bind to the stdcall
  # symbols (_NAME@n) quietly; --kill-at exports them without the @n.
  target_link_options(${target} PRIVATE -Wl,--kill-at,--enable-stdcall-fixup)
endfunction()
