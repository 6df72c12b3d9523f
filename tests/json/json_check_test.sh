#!/usr/bin/env bash
# Drives json-check: each row is the arguments, the input, the expected exit code
# and the expected output.
set -u
tool=$1
failed=0
passed=0

check() {
    local args=$1 input=$2 want_rc=$3 want_out=$4
    local out rc
    # shellcheck disable=SC2086
    out=$(printf '%s' "$input" | "$tool" $args 2>&1)
    rc=$?
    if [ "$rc" != "$want_rc" ] || [ "$out" != "$want_out" ]; then
        echo "FAIL: json-check $args <<< '$input'"
        echo "  want ($want_rc): $want_out"
        echo "  got  ($rc): $out"
        failed=$((failed + 1))
        return
    fi
    passed=$((passed + 1))
}

check "StartResp" '{"x":[{}],"code":"a"}' 0 '{"code":"a"}'
check "StartResp" '["a"]' 0 '{"code":"a"}'
check "StartResp" '{}' 1 'missing field `code` at line 1 column 2'
check "StartResp" '{"code":"a"} x' 1 'trailing characters at line 1 column 14'
check "[StartResp]" '[{"code":"a"},["b"]]' 0 '[{"code":"a"},{"code":"b"}]'
check "[StartResp]" '[{"code":"a"},5]' 1 'invalid type: integer `5`, expected struct StartResp at line 1 column 15'
check "Value" '{"b":1,"a":[1.0,-0,"\u00e9"],"b":2}' 0 '{"a":[1.0,-0.0,"é"],"b":2}'
check "Value" '[[' 1 'EOF while parsing a list at line 1 column 2'
# Through a generic value: the later repeated key wins, messages carry no position.
check "--value StartResp" '{"code":"a","code":"b"}' 0 '{"code":"b"}'
check "--value StartResp" '["a","b"]' 1 'invalid length 2, expected fewer elements in array'
check "--value StartResp" '{"code":' 1 'EOF while parsing a value at line 1 column 8'
check "--value [StartResp]" '[["a"],{}]' 1 'missing field `code`'

file=$(mktemp)
trap 'rm -f "$file"' EXIT
printf '\n\n  {"code":"from file"}\n' >"$file"
check "StartResp $file" '' 0 '{"code":"from file"}'
check "Nope" '' 2 "json-check: unknown record Nope
usage: json-check [--value] RECORD [FILE]
records: $("$tool" Nope 2>&1 | tail -1 | sed 's/^records: //')"

echo "json-check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
