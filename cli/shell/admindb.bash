# bash completion for admindb. The commands, their options and what each value is come from
# admindb itself ("admindb completion", a command the help does not list), so that completion and
# tool cannot differ; the admins ('#N' and names) and the kept versions ('@N') come from the file in
# effect (--file, or "admindb" in the current folder).

# The admins of the file, one "#N" and one name per line, from "list --json" (one object a line).
# A name whose JSON holds an escape (a control character) is left out: it cannot be typed anyway.
_admindb_admins()
{
    local file=$1 line number name
    while IFS= read -r line; do
        [[ $line =~ \"index\":([0-9]+),\"name\":\"(([^\"\\]|\\\\|\\\")*)\" ]] || continue
        number=${BASH_REMATCH[1]}
        name=${BASH_REMATCH[2]}
        printf '#%s\n' "$number"
        [[ $name == *\\u* ]] && continue
        name=${name//\\\"/\"}
        name=${name//\\\\/\\}
        printf '%s\n' "$name"
    done < <(admindb --quiet --file "$file" list --json 2>/dev/null)
}

# The kept versions of the file, "@1" first.
_admindb_versions()
{
    local line
    while IFS= read -r line; do
        [[ $line =~ ^(@[0-9]+)\  ]] && printf '%s\n' "${BASH_REMATCH[1]}"
    done < <(admindb --quiet --file "$1" history 2>/dev/null)
}

# The word as the shell would pass it, quotes and backslashes removed, into the variable named $2;
# into the one named $3 the quote still open at its end ("'", '"' or nothing). Never evaluated, so
# that Tab on a word holding $(...) runs nothing.
_admindb_dequote()
{
    # Named apart from the caller's variables, which these would hide from printf -v.
    local _s=$1 _out="" _c _quote="" _i
    for ((_i = 0; _i < ${#_s}; _i++)); do
        _c=${_s:_i:1}
        if [[ $_quote == "'" ]]; then
            [[ $_c == "'" ]] && _quote="" || _out+=$_c
        elif [[ $_c == '\' ]]; then
            ((_i++))
            _out+=${_s:_i:1}
        elif [[ -n $_quote ]]; then
            [[ $_c == '"' ]] && _quote="" || _out+=$_c
        elif [[ $_c == "'" || $_c == '"' ]]; then
            _quote=$_c
        else
            _out+=$_c
        fi
    done
    printf -v "$2" '%s' "$_out"
    if [[ -n ${3-} ]]; then
        printf -v "$3" '%s' "$_quote"
    fi
}

# Offers each candidate (one a line on stdin) that starts with $cur, quoted for the shell. Inside a
# quote that opens the word ($1: ' or "), readline keeps the quote and closes it after the one
# match: the candidate is written as it reads inside that quote, with no backslash before a space.
_admindb_offer()
{
    local candidate quoted
    while IFS= read -r candidate; do
        [[ $candidate == "$cur"* ]] || continue
        case ${1-} in
            "'") quoted=${candidate//\'/\'\\\'\'} ;;
            '"')
                quoted=${candidate//\\/\\\\}
                quoted=${quoted//\"/\\\"}
                quoted=${quoted//\$/\\\$}
                quoted=${quoted//\`/\\\`}
                ;;
            *) printf -v quoted '%q' "$candidate" ;;
        esac
        COMPREPLY+=("$quoted")
    done
}

# Offers the values of a kind ("admindb completion" names them; "file+version" is both) for $cur,
# which may follow "--option=".
_admindb_values()
{
    local kind prefix=$2 last
    local -a parts
    IFS=+ read -ra parts <<<"$1"
    for kind in "${parts[@]}"; do
        case $kind in
            file) [[ -z $prefix ]] && _filedir ;;
            command) COMPREPLY+=($(compgen -P "$prefix" -W "${commands[*]}" -- "$cur")) ;;
            format) COMPREPLY+=($(compgen -P "$prefix" -W "${formats[*]}" -- "$cur")) ;;
            permission)
                # A comma-separated list: the names before the last comma stay as typed.
                last=$cur
                if [[ $cur == *,* ]]; then
                    prefix+=${cur%,*},
                    last=${cur##*,}
                fi
                COMPREPLY+=($(compgen -P "$prefix" -W "${permissions[*]}" -- "$last"))
                [[ ${#COMPREPLY[@]} -eq 1 ]] && compopt -o nospace 2>/dev/null
                ;;
            version) [[ -z $prefix ]] && _admindb_offer "" < <(_admindb_versions "$file") ;;
            admin)
                if [[ -z $prefix ]]; then
                    # Names are matched as the shell would pass the word.
                    local typed=$cur cur quote
                    _admindb_dequote "$typed" cur quote
                    [[ ${typed:0:1} == "$quote" ]] || quote="" # a quote that opens the word only
                    _admindb_offer "$quote" < <(_admindb_admins "$file")
                fi
                ;;
        esac
    done
}

_admindb()
{
    local cur prev words cword
    _init_completion -n = || return

    # The tool's own description of its command line.
    local -A kinds=() # "SCOPE NAME" for an option, "SCOPE #N" for the Nth argument -> its kind
    local -a commands=() permissions=() formats=()
    local what scope name kind
    while read -r what scope name kind; do
        case $what in
            command) commands+=("$scope") ;;
            option) kinds["$scope $name"]=$kind ;;
            argument) kinds["$scope #$name"]=$kind ;;
            permission) permissions+=("$scope") ;;
            format) formats+=("$scope") ;;
        esac
    done < <(admindb completion 2>/dev/null)

    # The words before the cursor: the command, how many arguments it has, the file in effect, and
    # whether the cursor is on an option's value. The options before the command ("admindb" scope)
    # may come after it too.
    local command="" file=admindb arguments=0 after_dashes="" value_kind="" i word value
    scope=admindb
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if [[ -z $after_dashes && $word == -?* ]]; then
            if [[ $word == -- ]]; then
                after_dashes=1
                continue
            fi
            name=${word%%=*}
            kind=${kinds["$scope $name"]:-${kinds["admindb $name"]:-flag}}
            value=${word#*=}
            if [[ $word != *=* && $kind != flag ]]; then
                if ((i + 1 == cword)); then
                    value_kind=$kind
                    break
                fi
                ((i++))
                value=${words[i]}
            fi
            [[ $name == -f || $name == --file ]] && _admindb_dequote "$value" file
        elif [[ -z $command ]]; then
            command=$word
            scope=$word
        else
            ((arguments++))
        fi
    done

    if [[ -n $value_kind ]]; then
        _admindb_values "$value_kind" ""
    elif [[ -z $after_dashes && $cur == --*=* ]]; then
        name=${cur%%=*}
        kind=${kinds["$scope $name"]:-${kinds["admindb $name"]:-}}
        cur=${cur#*=}
        [[ -n $kind ]] && _admindb_values "$kind" "$name="
    elif [[ -z $after_dashes && $cur == -* ]]; then
        # The command's options and those before it (--help is both, offered once).
        local -A options=()
        for name in "${!kinds[@]}"; do
            [[ $name == "admindb -"* || $name == "$scope -"* ]] && options["${name#* }"]=1
        done
        COMPREPLY=($(compgen -W "${!options[*]}" -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "${commands[*]}" -- "$cur"))
    else
        _admindb_values "${kinds["$scope #$arguments"]:-}" ""
    fi
} &&
    complete -F _admindb admindb
