# Shared by bench/run.sh and bench/layout.sh (sourced, not run): installs
# what a benchmark needs and unpacks the kernel corpus.

# bench_need PKG:PATH ... installs with apt-get (through sudo when not root)
# every PKG whose PATH is missing.
bench_need() {
    local need=() p sudo=
    for p in "$@"; do
        [ -e "${p#*:}" ] || need+=("${p%%:*}")
    done
    [ ${#need[@]} -gt 0 ] || return 0
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${need[@]}"
}

# bench_corpus CORPUS WORK unpacks, when CORPUS is missing, whole directories
# of .c and .h files of linux-source-6.1 into CORPUS (about 143 MB in 11,000
# files), going through WORK/unpack. Files over 2 MB are left out
# (clang-format and uncrustify need some 300 bytes of memory per input byte),
# and so are symbolic links, which tvw never touches.
bench_corpus() {
    local corpus=$1 work=$2 d patterns=()
    [ -d "$corpus" ] && return 0
    bench_need linux-source-6.1:/usr/src/linux-source-6.1.tar.xz xz-utils:/usr/bin/xz
    rm -rf "$work/unpack"
    mkdir -p "$work/unpack"
    for d in kernel mm fs net include lib block crypto security ipc init; do
        patterns+=("linux-source-6.1/$d/*.[ch]")
    done
    tar -xJf /usr/src/linux-source-6.1.tar.xz -C "$work/unpack" --wildcards "${patterns[@]}"
    find "$work/unpack" -type l -delete
    find "$work/unpack" -type f -size +2M -delete
    mv "$work/unpack/linux-source-6.1" "$corpus"
    rmdir "$work/unpack"
}
