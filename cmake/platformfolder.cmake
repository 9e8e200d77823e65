# quorlen_platform_folder(VAR): sets VAR to this build's <os>-<arch> folder name, as the jar's
# loader names them: linux-x86-64, linux-aarch64, linux-arm, win32-x86, win32-x86-64. Every
# port library of our own is built into <kind>/<os>-<arch>/ with it.
function(quorlen_platform_folder var)
  if(WIN32)
    set(os win32)
  else()
    string(TOLOWER "${CMAKE_SYSTEM_NAME}" os)
  endif()
  string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" cpu)
  if(cpu MATCHES "^(x86_64|amd64|i.86|x86)$")
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(cpu x86-64)
    else()
      set(cpu x86)
    endif()
  endif()
  set(${var} "${os}-${cpu}" PARENT_SCOPE)
endfunction()
