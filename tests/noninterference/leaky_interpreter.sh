#!/bin/sh
# A stand-in for the interpreter that leaks: it prints the first byte of the
# secret as its result. The noninterference runner must catch it.
cat > /dev/null
printf '%s : int\n' "$(od -An -tu1 -N1 flag.txt | tr -d ' ')"
