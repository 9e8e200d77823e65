# quorlen_port_dll(TARGET [OMIT NAME...]): makes the shared library TARGET a port.dll for
# Windows: named port.dll, exporting the port procedures of src/frame/port.h by their plain
# names (no stdcall @n), except those after OMIT. Its sources define the procedures without
# __declspec(dllexport), so the generated .def file alone decides what is exported. Any
# library that stands in for "port" on Windows uses this.
function(quorlen_port_dll target)
  cmake_parse_arguments(P "" "" "OMIT" ${ARGN})
  # The X(NAME, ...) lines of the procedure list (read whole: they end in backslashes).
  file(READ "${PROJECT_SOURCE_DIR}/src/frame/port.h" header)
  string(REGEX MATCHALL "\n  X\\([A-Z]+," entries "${header}")
  set(def "EXPORTS\n")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "\n  X\\(([A-Z]+)," "\\1" name "${entry}")
    if(NOT name IN_LIST P_OMIT)
      string(APPEND def "  ${name}\n")
    endif()
  endforeach()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${target}.def")
  file(WRITE "${file}" "${def}")
  target_sources(${target} PRIVATE "${file}")
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME port)
  # --enable-stdcall-fixup lets the plain names of the .def file bind to the stdcall
  # symbols (_NAME@n) quietly; --kill-at exports them without the @n.
  target_link_options(${target} PRIVATE -Wl,--kill-at,--enable-stdcall-fixup)
endfunction()
