# Installs the completion scripts of `program` below `data_dir`: tamso for
# bash-completion, _tamso for zsh's fpath, tamso.fish for fish. They are
# written first into a folder of this install's own below `work_dir` (installs
# may run side by side), by the program with a HOME there and no telemetry, so
# it neither reads nor writes the installing user's files.
string(RANDOM LENGTH 12 suffix)
set(scratch "${work_dir}/completions-${suffix}")
file(MAKE_DIRECTORY "${scratch}/home")
foreach(entry "bash;tamso;bash-completion/completions" "zsh;_tamso;zsh/site-functions"
        "fish;tamso.fish;fish/vendor_completions.d")
  list(GET entry 0 shell)
  list(GET entry 1 name)
  list(GET entry 2 destination)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env HOME=${scratch}/home TAMSO_TELEMETRY_DISABLED=1
            TAMSO_NO_UPDATE_NOTIFIER=1 "${program}" completion ${shell}
    OUTPUT_FILE "${scratch}/${name}"
    ERROR_VARIABLE error
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE "${scratch}")
    message(FATAL_ERROR "${program} completion ${shell} failed (${status}): ${error}")
  endif()
  file(INSTALL DESTINATION "${data_dir}/${destination}" TYPE FILE FILES "${scratch}/${name}")
endforeach()
file(REMOVE_RECURSE "${scratch}")
