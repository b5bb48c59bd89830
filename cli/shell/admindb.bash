# bash completion for admindb: commands, options, permission names, file names, and the admins
# ('#N' and names) of the file in effect (--file, or "admindb" in the current folder).

_admindb_permissions="getposition kick ban ipban hostban banipmask banhostmask showid showip showhostname
mute kill observe lockobserve weaponban grenadeban lockserver nextlevel prevlevel restart forceverify
lifecycle queen exosuit maskloss friendlyfire popupnames locationdamage classweapons showcity cityban all"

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

# The word as the shell would pass it: quotes and backslashes removed. Never evaluated, so that
# Tab on a word holding $(...) runs nothing.
_admindb_dequote()
{
    local s=$1 out="" c quote="" i
    for ((i = 0; i < ${#s}; i++)); do
        c=${s:i:1}
        if [[ $quote == "'" ]]; then
            [[ $c == "'" ]] && quote="" || out+=$c
        elif [[ $c == '\' ]]; then
            ((i++))
            out+=${s:i:1}
        elif [[ -n $quote ]]; then
            [[ $c == '"' ]] && quote="" || out+=$c
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        else
            out+=$c
        fi
    done
    printf '%s' "$out"
}

# Offers each candidate (one a line on stdin) that starts with $cur, quoted for the shell.
_admindb_offer()
{
    local candidate quoted
    while IFS= read -r candidate; do
        [[ $candidate == "$cur"* ]] || continue
        printf -v quoted '%q' "$candidate"
        COMPREPLY+=("$quoted")
    done
}

_admindb()
{
    local cur prev words cword
    _init_completion -n = || return

    local command="" file=admindb i arguments=0
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -f | --file) ((i++)); file=${words[i]} ;;
            --file=*) file=${words[i]#--file=} ;;
            --wait) ((i++)) ;;
            --grant | --revoke | --format | --name | --id) ((i++)) ;;
            -*) ;;
            *)
                if [[ -z $command ]]; then command=${words[i]}; else ((arguments++)); fi
                ;;
        esac
    done
    # The word as typed may be quoted; the file it names is what the shell would pass.
    file=$(_admindb_dequote "$file")

    case $prev in
        -f | --file)
            _filedir
            return
            ;;
        --wait | --name | --id) return ;;
        --format)
            COMPREPLY=($(compgen -W "json csv" -- "$cur"))
            return
            ;;
        --grant | --revoke)
            local done="" last=$cur
            if [[ $cur == *,* ]]; then
                done=${cur%,*},
                last=${cur##*,}
            fi
            COMPREPLY=($(compgen -P "$done" -W "$_admindb_permissions" -- "$last"))
            [[ ${#COMPREPLY[@]} -eq 1 ]] && compopt -o nospace 2>/dev/null
            return
            ;;
    esac

    local global="--file --wait --repair --quiet --help --version"
    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "$global" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "list show add set remove check export import diff help" -- "$cur"))
        fi
        return
    fi

    local options=""
    case $command in
        list | check) options="--json" ;;
        show) options="--json --show-password" ;;
        add) options="--id --grant --password-stdin" ;;
        set) options="--name --id --grant --revoke --password-stdin" ;;
        export) options="--format --include-passwords" ;;
        import) options="--format --dry-run" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options $global" -- "$cur"))
        return
    fi
    case $command in
        show | set | remove)
            if ((arguments == 0)); then
                cur=$(_admindb_dequote "$cur")
                _admindb_offer < <(_admindb_admins "$file")
            fi
            ;;
        import | diff) ((arguments == 0)) && _filedir ;;
        help) ((arguments == 0)) && COMPREPLY=($(compgen -W "list show add set remove check export import diff help" -- "$cur")) ;;
    esac
} &&
    complete -F _admindb admindb
