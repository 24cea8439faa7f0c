#!/bin/sh
# Stands for a test this platform cannot run: prints why and tells CTest it was skipped.
echo "skipped: $1"
exit 77
