# bash completion for vexlor-cli                                    -*- shell-script -*-

_vexlor_cli_ports() {
    # COM names, then the serial devices present now.
    local devices
    devices=$(compgen -G '/dev/tty[SA]*' 2>/dev/null; compgen -G '/dev/ttyUSB*' 2>/dev/null;
              compgen -G '/dev/serial/by-id/*' 2>/dev/null)
    COMPREPLY=($(compgen -W "COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8 $devices" -- "$1"))
}

_vexlor_cli() {
    local cur prev words cword
    _init_completion -s || return

    local commands="ports capture export info search decode send help"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            ports | capture | export | info | search | decode | send | help) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --port | --thru) _vexlor_cli_ports "$cur"; return ;;
        --baud) COMPREPLY=($(compgen -W "115200 57600 38400 19200 9600 4800 2400" -- "$cur")); return ;;
        --data) COMPREPLY=($(compgen -W "8 7" -- "$cur")); return ;;
        --parity) COMPREPLY=($(compgen -W "none even odd" -- "$cur")); return ;;
        --handshake)
            COMPREPLY=($(compgen -W "none rts-cts dtr-dsr xon-xoff rts0-dtr1 rts1-dtr0" -- "$cur"))
            return ;;
        --format) COMPREPLY=($(compgen -W "hex dec bin" -- "$cur")); return ;;
        --save) _filedir '@(VEX|vex)'; return ;;
        --export | -o | --output) _filedir; return ;;
        --duration | --hex | --text) return ;;
        --sequences | --file) _filedir; return ;;
        --send | --repeat | --answer | --send-text | --send-hex | --every | --count | --delay) return ;;
        --direction) COMPREPLY=($(compgen -W "rx tx both" -- "$cur")); return ;;
        --protocol | --decode)
            COMPREPLY=($(compgen -W "modbus-rtu modbus-ascii nmea slip cobs" -- "$cur")); return ;;
        --only) COMPREPLY=($(compgen -W "bad" -- "$cur")); return ;;
        --dtr | --rts) COMPREPLY=($(compgen -W "on off" -- "$cur")); return ;;
    esac

    local options
    case $command in
        "")
            COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
            return ;;
        help)
            COMPREPLY=($(compgen -W "ports capture export info search decode send" -- "$cur"))
            return ;;
        ports) options="--demo --help -h" ;;
        capture)
            options="--port --baud --data --parity --handshake --thru --save --export --format
                     --no-ascii --duration --dump --timestamps --timestamps=relative --yes --no
                     --demo --no-reconnect --frames --decode --dtr --rts --mirror-lines
                     --sequences --send --repeat --answer --send-text --send-hex --every --count
                     --help -h" ;;
        export)
            options="--format --ascii --no-ascii --output -o --salvage --timestamps
                     --timestamps=relative --frames --decode --events --help -h" ;;
        info) options="--events --help -h" ;;
        search)
            options="--hex --text --event --ignore-case --direction --timestamps --timestamps=relative
                     --format --no-ascii --frames --help -h" ;;
        decode) options="--protocol --frames --json --only --help -h" ;;
        send)
            options="--port --baud --data --parity --handshake --text --hex --file --lines --delay
                     --help -h" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ $command == export || $command == info || $command == search ||
            $command == decode ]]; then
        _filedir '@(VEX|vex)'
    fi
} &&
    complete -F _vexlor_cli vexlor-cli

# ex: filetype=sh
