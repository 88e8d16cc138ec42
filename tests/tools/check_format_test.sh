#!/bin/sh
# tools/check-format on small trees, with git and without (a release's tarball): a misformatted
# file fails the check wherever it is a source of the tree, and one in a build folder or
# ignored by git does not.
#   check_format_test.sh PATH-TO-check-format PATH-TO-.clang-format [CLANG-FORMAT-14 [GIT]]
# CLANG-FORMAT-14 and GIT, where given, are the tools the configure found (empty: missing):
# without the first the test skips (exit 77), without the second it leaves the git cases out.
check=$1
style=$2
if [ $# -ge 3 ] && [ -z "$3" ]; then
    echo "skipped: clang-format-14 is missing (package clang-format-14;" \
        "tools/install-deps test installs it)"
    exit 77
fi
git=yes
if [ $# -ge 4 ] && [ -z "$4" ]; then
    echo "git is missing (package git): the cases in a git tree are left out"
    git=no
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

good='int f() {\n    return 1;\n}\n'
bad='int   g( ) {return 2;}\n'

# A fresh tree holding one well-formatted file; "git" makes it a repository knowing that file.
tree() {
    rm -rf "$scratch/t"
    mkdir -p "$scratch/t/src" "$scratch/t/build-dev" "$scratch/t/tools"
    cp "$style" "$scratch/t/.clang-format"
    printf "$good" >"$scratch/t/src/good.cpp"
    if [ "$1" = git ]; then
        (cd "$scratch/t" && git init -q . && printf '/build*/\n/ignored.hpp\n' >.gitignore &&
            git add .clang-format .gitignore src/good.cpp) || exit 2
    fi
}

# kind | where the misformatted file goes | whether the check must fail
while IFS='|' read -r kind where fails; do
    [ "$kind" = git ] && [ $git = no ] && continue
    tree "$kind"
    if [ -n "$where" ]; then
        mkdir -p "$(dirname "$scratch/t/$where")"
        printf "$bad" >"$scratch/t/$where"
    fi
    if "$check" "$scratch/t" >"$scratch/out" 2>&1; then got=no; else got=yes; fi
    if [ "$got" != "$fails" ]; then
        echo "FAIL: $kind tree, misformatted '${where:-nothing}': the check failed: $got, wanted: $fails"
        cat "$scratch/out"
        failures=$((failures + 1))
    elif [ "$fails" = yes ] && ! grep -qF "$where" "$scratch/out"; then
        echo "FAIL: $kind tree: the check did not name $where"
        cat "$scratch/out"
        failures=$((failures + 1))
    fi
done <<'CASES'
plain||no
plain|src/bad.cpp|yes
plain|tools/deep/bad.hpp|yes
plain|build-dev/bad.cpp|no
git||no
git|src/new.cpp|yes
git|build-dev/bad.cpp|no
git|ignored.hpp|no
CASES

[ "$failures" -eq 0 ] || exit 1
echo "check-format: every case as expected"
