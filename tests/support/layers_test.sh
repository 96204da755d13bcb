#!/usr/bin/env bash
# Each layer compiles against its own view of src/ (build/layers/LAYER): a header of a layer
# below is found there, one of a layer above is not, so an upward include fails to build.
# Arguments: the C++ compiler and the build tree's layers folder.
set -u
cxx=$1 layers=$2
failed=0
# layer  included header  expected (found|missing)
while read -r layer header expected; do
  if errors=$(printf '#include "%s"\n' "$header" | "$cxx" -std=c++20 -E -I "$layers/$layer" -x c++ - 2>&1 >/dev/null); then
    got=found
  elif [[ $errors == *"$header: No such file"* ]]; then
    got=missing
  else
    got="an error: ${errors%%$'\n'*}"
  fi
  if [ "$got" != "$expected" ]; then
    echo "layer $layer including $header: $got, expected $expected"
    failed=1
  fi
done <<'CASES'
text      platform/StringList.h  found
mime      text/RegexpObj.h       found
mail      mime/MimeMessage.h     found
web       mime/MimeMessage.h     found
platform  text/RegexpObj.h       missing
net       mime/MimeMessage.h     missing
mime      mail/MessageBox.h      missing
web       mail/MessageBox.h      missing
mail      web/HttpSocket.h       missing
mail      toolkit/Application.h  missing
toolkit   app/LanternForm.h      missing
ddx       ole/DropTarget.h       missing
ole       app/LanternForm.h      missing
CASES
exit $failed
