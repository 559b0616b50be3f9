# Sourced by the Windows build scripts (they define say). Debian's source packages come from the
# same archive and suites as the binary ones, through a private deb-src list so that the system's
# apt configuration stays as it is.

# Installs the Debian packages named that are missing; exit 77 when they cannot be had.
install_packages() {
  local p missing=() sudo_cmd=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}" >/dev/null; } || { say "cannot install ${missing[*]}"; exit 77; }
}

# Sets apt_dir (the lists and $apt_dir/sources below CACHE) and apt_opts; reads the lists once a day.
debian_sources() {
  local cache=$1 f src_list
  apt_dir=$cache/apt
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources"
  src_list=$apt_dir/deb-src.sources
  : >"$src_list"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    grep -q "debian" "$f" || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >>"$src_list"
    echo >>"$src_list"
  done
  if [ ! -s "$src_list" ] && [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$apt_dir/deb-src.list"
    src_list=$apt_dir/deb-src.list
  fi
  apt_opts=(-o "Dir::Etc::SourceList=$src_list" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$apt_dir/lists" -o APT::Sandbox::User=root)
  if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' -mmin -1440 2>/dev/null)" ]; then
    say "reading the source package lists"
    apt-get "${apt_opts[@]}" update -qq || { say "cannot read the source package lists"; exit 77; }
  fi
}

# The newest version the archive lists; an older one when a mirror does not hold the newest.
fetch_source() {
  local pkg=$1 v
  for v in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -urV); do
    if ls "$apt_dir/sources/${pkg}_${v#*:}.dsc" >/dev/null 2>&1 ||
       (cd "$apt_dir/sources" && apt-get "${apt_opts[@]}" source --download-only -qq "$pkg=$v" >/dev/null 2>&1); then
      echo "$v"
      return 0
    fi
  done
  return 1
}

