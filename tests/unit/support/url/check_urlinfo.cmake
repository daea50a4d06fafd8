# Pipes a few request lines through urlinfo and compares its answers line by line.
# Run as: cmake -DURLINFO=<path to urlinfo> -P check_urlinfo.cmake

set(requests [=[
{"input": "HTTPS://SVC.Example:443/app?x=1#top", "base": null}
{"input": "../api", "base": "https://svc.example/app/inbox"}
{"input": "blob:https://svc.example:8443/uuid"}
{"input": "svc.example", "base": null}
{"input": "/path", "base": "not a url"}
this is not json
{"input": 42}
]=])
set(expected [=[
{"hash":"#top","host":"svc.example","hostname":"svc.example","href":"https://svc.example/app?x=1#top","origin":"https://svc.example","password":"","pathname":"/app","port":"","protocol":"https:","search":"?x=1","username":""}
{"hash":"","host":"svc.example","hostname":"svc.example","href":"https://svc.example/api","origin":"https://svc.example","password":"","pathname":"/api","port":"","protocol":"https:","search":"","username":""}
{"hash":"","host":"","hostname":"","href":"blob:https://svc.example:8443/uuid","origin":"https://svc.example:8443","password":"","pathname":"https://svc.example:8443/uuid","port":"","protocol":"blob:","search":"","username":""}
{"failure":true}
{"failure":true}
{"failure":true}
{"failure":true}
]=])

string(RANDOM LENGTH 12 suffix)
set(input_file "${CMAKE_CURRENT_BINARY_DIR}/urlinfo-requests-${suffix}.jsonl")
file(WRITE "${input_file}" "${requests}")
execute_process(COMMAND "${URLINFO}" INPUT_FILE "${input_file}"
  OUTPUT_VARIABLE output RESULT_VARIABLE status)
file(REMOVE "${input_file}")

if(NOT status EQUAL 0)
  message(FATAL_ERROR "urlinfo exited with ${status}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "urlinfo answered:\n${output}\nexpected:\n${expected}")
endif()
