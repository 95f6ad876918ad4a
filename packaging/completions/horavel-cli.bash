# bash completion for horavel-cli
_horavel_cli()
{
    local cur prev words cword
    _init_completion || return

    local commands="status start stop pause toggle show report export import tasks"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --qa) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --period) COMPREPLY=($(compgen -W "day week month year all" -- "$cur")); return ;;
        --format) COMPREPLY=($(compgen -W "text json" -- "$cur")); return ;;
        --date) return ;;
        --output) _filedir; return ;;
    esac

    local options="--qa --help"
    case $command in
        "") COMPREPLY=($(compgen -W "$commands --qa --help --version" -- "$cur")); return ;;
        status) options+=" --format --follow --wait" ;;
        report) options+=" --period --date --format" ;;
        export) options+=" --period --date --output" ;;
        import)
            if [[ $cur != -* ]]; then
                _filedir json
                return
            fi
            ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _horavel_cli horavel-cli
