# Sourced by the other scripts (from the project folder): when set-up had to bring its own Node.js
# (see install-deps.sh), it comes first on PATH, so the page's build, the data scripts and the
# tests all run under it.
if [ -x "$PWD/.tools/node/bin/node" ]; then
  case ":$PATH:" in
    *":$PWD/.tools/node/bin:"*) ;;
    *) PATH="$PWD/.tools/node/bin:$PATH" ;;
  esac
  export PATH
fi
