#!/usr/bin/env bash
# json-check knows every record and every list document the launcher reads.
# Each row: the arguments, the input, the expected exit code and output.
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

# Every name is known: an empty document reaches the reader instead of the usage text.
for name in Game StoreLink PendingVersion ReviewSummary Me Library LibrarySession Calendar CalendarEntry \
    LauncherReviews ReviewItem MyReview StartResp PollResp SignResp LatestManifest PlatformEntry Manifest \
    FileEntry DeltaEntry InstallRecord GameMarker Config Journal snapshot::Manifest Backup Entry ApkQuery \
    InstallProgress LaunchTarget SavesInfo UpdateInfo VerifyReport LocateResult \
    '[InstallRecord]' '[FileEntry]' '[ApkQuery]' TextMap; do
    check "$name" '' 1 'EOF while parsing a value at line 1 column 0'
done

# The list documents and the records that differ only in their texts.
check "[InstallRecord]" '[["s","/p","1"]]' 0 '[{"slug":"s","installPath":"/p","version":"1","platform":"pc"}]'
check "[FileEntry]" '[["a",1,"h",null]]' 0 '[{"path":"a","size":1,"sha256":"h"}]'
check "--value [ApkQuery]" '[["s","p","v"]]' 1 'invalid length 3, expected struct ApkQuery with 4 elements'
check "Manifest" '[]' 1 'invalid length 0, expected struct Manifest with 5 elements at line 1 column 2'
check "snapshot::Manifest" '[]' 1 'invalid length 0, expected struct Manifest with 4 elements at line 1 column 2'
check "Entry" '{"root":"0"}' 1 'invalid type: string "0", expected usize at line 1 column 11'
check "--value Config" '{"roots":["a"],"automatic":true,"roots":[]}' 0 '{"roots":[],"automatic":true}'
check "TextMap" '{"a":"1","a":"2"}' 0 '{"a":"2"}'

echo "json-check records: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
