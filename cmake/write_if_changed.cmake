# write_if_changed(FILE TEXT): writes TEXT to FILE unless FILE already holds
# it, so an unrelated table edit (a comment) does not rebuild everything that
# includes a generated file. Shared by the generator scripts.
function(write_if_changed file text)
    set(old "")
    if(EXISTS "${file}")
        file(READ "${file}" old)
    endif()
    if(NOT old STREQUAL text)
        file(WRITE "${file}" "${text}")
    endif()
endfunction()
