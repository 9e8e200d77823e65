# The one list of the natives, read from java/Quorlen.java, where each is declared once with
# its Javadoc, under a "// <Family>" line: every native's method, family, Java signature and
# the procedure it serves (its name in upper case; soundin and soundout ask SOUNDGETBYTES
# first). Including this file sets QUORLEN_NATIVES (the methods in their order) and writes,
# under ${CMAKE_BINARY_DIR}/generated/:
#   natives.txt                 one native a line: "method Family PROCEDURE (JNI signature)"
#                               (the family's spaces as _), for the scripts and the Java tests
#                               that check against it
#   natives.h                   QUORLEN_NATIVES(X): X(method, "Family", PROCEDURE, result,
#                               (parameters)), in JNI types, for the C++ tables
#   packaged.cpp                the natives of org.quorlen.Quorlen, each forwarding to its
#                               classic twin
#   java/org/quorlen/Quorlen.java  the packaged class: the classic one in package org.quorlen,
#                               with its own paragraph about which class is for whom
set(_source "${PROJECT_SOURCE_DIR}/java/Quorlen.java")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_source}")
set(QUORLEN_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
# Writes `text` to `file`, leaving a file with the same text alone (nothing rebuilds).
function(_quorlen_generate file text)
  file(WRITE "${file}.new" "${text}")
  configure_file("${file}.new" "${file}" COPYONLY)
  file(REMOVE "${file}.new")
endfunction()
file(STRINGS "${_source}" _lines)

# Java types as JNI names them, and in a JNI signature.
set(_jni_int jint)
set(_sig_int I)
set(_jni_short jshort)
set(_sig_short S)
set(_jni_boolean jboolean)
set(_sig_boolean Z)
set(_jni_long jlong)
set(_sig_long J)
set(_jni_void void)
set(_sig_void V)
set(_jni_String jstring)
set(_sig_String "Ljava/lang/String;")
set(_jni_int[] jintArray)
set(_sig_int[] "[I")

set(QUORLEN_NATIVES)
set(_family "")
set(_listed "")
set(_macro "")
set(_forwards "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^    // ([A-Z][A-Za-z/ ]*)$")
    set(_family "${CMAKE_MATCH_1}")
    continue()
  endif()
  if(NOT _line MATCHES "^    public static native ([][A-Za-z]+) ([A-Za-z]+)\\(([^)]*)\\);?$")
    continue()
  endif()
  set(_result "${CMAKE_MATCH_1}")
  set(_method "${CMAKE_MATCH_2}")
  set(_params "${CMAKE_MATCH_3}")
  if(_family STREQUAL "")
    message(FATAL_ERROR "Quorlen.java: ${_method} stands under no \"// <Family>\" line")
  endif()
  string(TOUPPER "${_method}" _procedure)
  set(_sig "(")
  set(_types "")
  set(_declared "JNIEnv* env, jclass cls")
  set(_passed "env, cls")
  set(_k 0)
  if(NOT _params STREQUAL "")
    string(REPLACE ", " ";" _params "${_params}")
    foreach(_param IN LISTS _params)
      string(REGEX REPLACE " [A-Za-z]+$" "" _type "${_param}")
      if(NOT DEFINED _jni_${_type})
        message(FATAL_ERROR "Quorlen.java: ${_method} takes a ${_type}, which has no JNI type here")
      endif()
      string(APPEND _sig "${_sig_${_type}}")
      list(APPEND _types "${_jni_${_type}}")
      string(APPEND _declared ", ${_jni_${_type}} a${_k}")
      string(APPEND _passed ", a${_k}")
      math(EXPR _k "${_k} + 1")
    endforeach()
  endif()
  if(NOT DEFINED _jni_${_result})
    message(FATAL_ERROR "Quorlen.java: ${_method} answers a ${_result}, which has no JNI type here")
  endif()
  string(APPEND _sig ")${_sig_${_result}}")
  list(JOIN _types ", " _types)
  list(APPEND QUORLEN_NATIVES "${_method}")
  set(_serves_${_method} ${_procedure})
  string(REPLACE " " "_" _familyword "${_family}")
  string(APPEND _listed "${_method} ${_familyword} ${_procedure} ${_sig}\n")
  string(APPEND _macro "  X(${_method}, \"${_family}\", ${_procedure}, ${_jni_${_result}}, (${_types})) \\\n")
  string(APPEND _forwards "JNIEXPORT ${_jni_${_result}} JNICALL Java_org_quorlen_Quorlen_${_method}(${_declared}) {
  return Java_Quorlen_${_method}(${_passed});
}
QUORLEN_SAME_TYPE(${_method})
")
endforeach()
if(NOT QUORLEN_NATIVES)
  message(FATAL_ERROR "Quorlen.java declares no natives")
endif()
# One native for each procedure of the contract, and none for another.
include("${PROJECT_SOURCE_DIR}/contract/procedures.cmake")
set(_served)
foreach(_method IN LISTS QUORLEN_NATIVES)
  set(_procedure ${_serves_${_method}})
  if(NOT _procedure IN_LIST QUORLEN_PORT_PROCEDURES)
    message(FATAL_ERROR "Quorlen.java: ${_method} serves ${_procedure}, which procedures.h does not list")
  endif()
  if(_procedure IN_LIST _served)
    message(FATAL_ERROR "Quorlen.java: ${_method} serves ${_procedure}, as another native does")
  endif()
  list(APPEND _served ${_procedure})
endforeach()
foreach(_procedure IN LISTS QUORLEN_PORT_PROCEDURES)
  if(NOT _procedure IN_LIST _served)
    message(FATAL_ERROR "Quorlen.java declares no native for ${_procedure} of procedures.h")
  endif()
endforeach()

_quorlen_generate("${QUORLEN_GENERATED_DIR}/natives.txt" "${_listed}")
_quorlen_generate("${QUORLEN_GENERATED_DIR}/natives.h"
"// Generated from java/Quorlen.java by cmake/natives.cmake: every native of Quorlen, in its
// order, as X(method, \"Family\", PROCEDURE, result, (parameters)) in JNI types.
#pragma once

#define QUORLEN_NATIVES(X) \\
${_macro}
")
_quorlen_generate("${QUORLEN_GENERATED_DIR}/packaged.cpp"
"// Generated from java/Quorlen.java by cmake/natives.cmake. The natives of org.quorlen.Quorlen,
// the packaged class: each forwards to the classic native of the same method, so both classes
// share one implementation and one set of messages. A forwarder compiles to a jump; the
// static_assert keeps each one's type that of its classic native, as both generated headers
// declare them.
#include <type_traits>

#include \"Quorlen.h\"
#include \"org_quorlen_Quorlen.h\"

#define QUORLEN_SAME_TYPE(method)                                            \\
  static_assert(std::is_same_v<decltype(Java_Quorlen_##method),              \\
                               decltype(Java_org_quorlen_Quorlen_##method)>, \\
                \"org.quorlen.Quorlen.\" #method \" differs from Quorlen.\" #method);

${_forwards}")

# The packaged class: the classic one in package org.quorlen, its paragraph on whom it is for
# replaced.
file(READ "${_source}" _class)
set(_classic " * <p>This is the classic class, in the default package, for code in the default package on
 * the class path. Code in a named package or a module uses {@link org.quorlen.Quorlen}, which
 * has the same methods, results and messages.
")
set(_packaged " * <p>This is the class for code in a named package or a module ({@code requires
 * org.quorlen;}); it has the same methods, results and messages as the classic
 * default-package {@code Quorlen}.
")
string(FIND "${_class}" "${_classic}" _at)
if(_at LESS 0)
  message(FATAL_ERROR "Quorlen.java lacks the classic class's paragraph that cmake/natives.cmake replaces")
endif()
string(REPLACE "${_classic}" "${_packaged}" _class "${_class}")
_quorlen_generate("${QUORLEN_GENERATED_DIR}/java/org/quorlen/Quorlen.java"
  "package org.quorlen;\n\n${_class}")
foreach(_file QuorlenException.java)
  configure_file("${PROJECT_SOURCE_DIR}/java/org/quorlen/${_file}"
    "${QUORLEN_GENERATED_DIR}/java/org/quorlen/${_file}" COPYONLY)
endforeach()

unset(_source)
unset(_served)
unset(_lines)
unset(_class)
unset(_listed)
unset(_macro)
unset(_forwards)
