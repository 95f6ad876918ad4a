# fish completion for horavel-cli
set -l commands status start stop pause toggle show report export import tasks
complete -c horavel-cli -f
complete -c horavel-cli -l qa -d 'use the QA ledger'
complete -c horavel-cli -s h -l help -d 'show the help'
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'show the version'
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a status -d "whether a session runs, its task and time, and today's"
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a start -d 'start general tracking, or a recurring task'
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a stop -d 'stop the running session'
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a pause -d 'pause the running session, or resume it'
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a toggle -d 'start general tracking, or stop the running session'
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a show -d "open Horavel's workspace window"
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a report -d 'the report of a day, week, month, year or all time'
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a export -d 'the activity rows of a period as CSV'
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a import -d 'import a Strevo web backup'
complete -c horavel-cli -n "not __fish_seen_subcommand_from $commands" -a tasks -d 'the recurring tasks and their time'
complete -c horavel-cli -n "__fish_seen_subcommand_from report export" -l period -x -a 'day week month year all' -d 'the period'
complete -c horavel-cli -n "__fish_seen_subcommand_from report export" -l date -x -d 'a local date in the period, YYYY-MM-DD'
complete -c horavel-cli -n "__fish_seen_subcommand_from status report" -l format -x -a 'text json' -d 'output format'
complete -c horavel-cli -n "__fish_seen_subcommand_from export" -l output -r -F -d 'write to a file'
complete -c horavel-cli -n "__fish_seen_subcommand_from import" -F
complete -c horavel-cli -n "__fish_seen_subcommand_from status" -l follow -d 'a line at every change'
complete -c horavel-cli -n "__fish_seen_subcommand_from status" -l wait -d 'wait for Horavel to start'
