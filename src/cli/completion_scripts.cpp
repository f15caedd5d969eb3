/*
 * Holds a completion script template for each of bash, zsh, fish and PowerShell and fills it in
 * for a program. The scripts know no commands or flags themselves: each runs the program with the
 * hidden request command, the words before the cursor and the word at it, then turns the reply
 * into what its shell expects. Whether descriptions are asked for is fixed when the script is
 * written, by the request command that Fill puts in.
 */
#include "cli/completion_scripts.h"

#include "cli/complete.h"

namespace tarnwick::cli {
namespace {

// Scripts are written with @NAME@ (the program) and @REQUEST@ (the hidden
// command) in place; the program name also forms shell function names, so a
// dash becomes an underscore there (@FUNC@).
std::string Fill(std::string_view script, std::string_view name, bool descriptions) {
  // "my-tool" gives the bash function __my_tool_complete, while the script is still registered for
  // my-tool. Only dashes are changed and nothing is quoted, so the rest of the name must suit a
  // shell function name.
  std::string func(name);
  for (char& c : func)
    if (c == '-') c = '_';
  std::string out(script);
  auto replaceAll = [&](std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains the marker
    // cannot loop without end.
    for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  };
  replaceAll("@NAME@", name);
  replaceAll("@FUNC@", func);
  replaceAll("@REQUEST@", descriptions ? kCompleteCommand : kCompleteNoDescCommand);
  return out;
}

// For "prog run --archive=du" bash's words are prog, run, --archive, = and du; the last three
// touch, so the program is asked about run and --archive=du. Then piece is "du" and joined is
// "--archive=", which is cut from each candidate because bash replaces only the piece. A lone
// candidate loses its description, which would otherwise be inserted into the line; with several,
// bash inserts only what they share. Bit 16 is tested first: directive 16 has bit 4 clear, so it
// would pass as a request for file names.
constexpr std::string_view kBash = R"SCRIPT(# bash completion for @NAME@
# Load it in the current shell with:   source <(@NAME@ completion bash)
# or for every session, as root:       @NAME@ completion bash > /etc/bash_completion.d/@NAME@

__@FUNC@_complete() {
    # bash splits "--flag=value" at the "=" (COMP_WORDBREAKS): the pieces that
    # touch in the line are joined again, so the program sees the words typed.
    local rest=${COMP_LINE:0:COMP_POINT} word i
    local -a typed=()
    for (( i = 0; i <= COMP_CWORD; i++ )); do
        word=${COMP_WORDS[i]}
        if (( i > 0 )) && [[ $rest != [[:space:]]* ]]; then
            typed[-1]+=$word
        else
            typed+=("$word")
        fi
        rest=${rest#"${rest%%[![:space:]]*}"}
        rest=${rest#"$word"}
    done
    local prog=${typed[0]}
    local cur=${typed[-1]}
    local -a words=("${typed[@]:1:${#typed[@]}-2}")
    # What bash itself takes as the word at the cursor: the piece after the
    # last "=" or ":". A candidate replaces only that piece.
    local piece=${COMP_WORDS[COMP_CWORD]}
    [[ $piece == [=:] ]] && piece=
    local joined=${cur%"$piece"}
    local out line name width=0
    local -a candidates=()
    COMPREPLY=()
    out=$("$prog" @REQUEST@ "${words[@]}" "$cur" 2>/dev/null) || return 0
    local directive=${out##*:}
    while IFS= read -r line; do
        [[ -z $line || $line == :* ]] && continue
        candidates+=("${line#"$joined"}")
    done <<< "$out"

    if (( ${#candidates[@]} == 0 )); then
        # Offer file or directory names only where the program asks for them;
        # readline completes the piece after an "=" by itself.
        if (( directive & 16 )); then
            compopt -o dirnames 2>/dev/null
        elif (( (directive & 4) == 0 )); then
            compopt -o default 2>/dev/null
        fi
        return 0
    fi
    if (( ${#candidates[@]} == 1 )); then
        COMPREPLY=("${candidates[0]%%$'\t'*}")
        return 0
    fi
    # Several candidates are listed with their descriptions beside them.
    for line in "${candidates[@]}"; do
        name=${line%%$'\t'*}
        (( ${#name} > width )) && width=${#name}
    done
    for line in "${candidates[@]}"; do
        name=${line%%$'\t'*}
        if [[ $line == *$'\t'* ]]; then
            COMPREPLY+=("$(printf '%-*s  (%s)' "$width" "$name" "${line#*$'\t'}")")
        else
            COMPREPLY+=("$name")
        fi
    done
}

complete -F __@FUNC@_complete @NAME@
)SCRIPT";

// The text starts right after the opening parenthesis because compinit looks for #compdef on the
// first line. _describe splits name from description at an unescaped colon, so colons in names are
// escaped. compset moves "--flag=" out of the word, leaving _files only the path to match.
// Autoloaded from $fpath, the file's body runs as the first call of the function and must complete
// at once; when sourced, it only registers the function.
constexpr std::string_view kZsh = R"SCRIPT(#compdef @NAME@
# zsh completion for @NAME@
# Load it in the current shell with:   source <(@NAME@ completion zsh)
# or save it as _@NAME@ in a directory on $fpath (compinit must be enabled).

_@FUNC@() {
    local out line name directive
    local -a lines described names
    out=$("${words[1]}" @REQUEST@ "${(@)words[2,CURRENT-1]}" "${words[CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    directive=${lines[-1]#:}
    for line in "${(@)lines[1,-2]}"; do
        [[ -z $line ]] && continue
        name=${line%%$'\t'*}
        names+=("$name")
        if [[ $line == *$'\t'* ]]; then
            described+=("${name//:/\\:}:${line#*$'\t'}")
        else
            described+=("${name//:/\\:}")
        fi
    done
    if (( ${#names} )); then
        _describe -t @FUNC@ '@NAME@' described
    elif (( (directive & 4) == 0 )); then
        # In "--flag=value" the file name starts after the first "=".
        [[ ${words[CURRENT]} == -*=* ]] && compset -P 1 '*='
        if (( directive & 16 )); then
            _files -/
        else
            _files
        fi
    fi
}

if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @NAME@
fi
)SCRIPT";

// Fish itself splits a candidate from its description at the tab, so lines are printed as they
// came. For "--folder=sr" flag is "--folder=" and value is "sr", and fish puts the flag text
// before each path found. flag starts as one empty string, since joining with an empty list would
// yield nothing. The -e line drops earlier completions, so loading the script again does not stack
// them, and -f turns off fish's own file names.
constexpr std::string_view kFish = R"SCRIPT(# fish completion for @NAME@
# Load it in the current shell with:   @NAME@ completion fish | source
# or for every session:                @NAME@ completion fish > ~/.config/fish/completions/@NAME@.fish

function __@FUNC@_complete
    set -l tokens (commandline -opc)
    # The word at the cursor as it is meant, its escapes and quotes undone,
    # like the words before it ("sub\ dir/my" is "sub dir/my").
    set -l current (commandline -ct | string unescape)
    set -l prog $tokens[1]
    set -e tokens[1]
    set -l out ($prog @REQUEST@ $tokens $current 2>/dev/null)
    or return
    test (count $out) -gt 0
    or return
    set -l directive (string replace -r '^:' '' -- $out[-1])
    set -e out[-1]
    if test (count $out) -gt 0
        printf '%s\n' $out
        return
    end
    # A file name, after the "=" of "--flag=value"; the candidates keep the
    # "--flag=" so that they match the word typed.
    set -l flag ''
    set -l value $current
    if string match -qr -- '^--[^=]*=' $current
        set flag (string replace -r -- '=.*' '=' $current)
        set value (string replace -r -- '^[^=]*=' '' $current)
    end
    if test (math "bitand($directive, 16)") -ne 0
        printf '%s\n' $flag(__fish_complete_directories $value)
    else if test (math "bitand($directive, 4)") -eq 0
        printf '%s\n' $flag(__fish_complete_path $value)
    end
end

complete -c @NAME@ -e
complete -c @NAME@ -f -a '(__@FUNC@_complete)'
)SCRIPT";

// With "prog run --ar" the elements before the cursor include --ar, which is dropped from words
// because it is passed separately as current; after a trailing space wordToComplete is empty and
// nothing is dropped. The reply's last line, the directive, is taken off before the candidates are
// read. The name stands in for a missing description because CompletionResult refuses an empty
// tooltip.
constexpr std::string_view kPowerShell = R"SCRIPT(# powershell completion for @NAME@
# Load it in the current session with:   @NAME@ completion powershell | Out-String | Invoke-Expression
# or add that line to your $PROFILE.

Register-ArgumentCompleter -Native -CommandName '@NAME@', '@NAME@.exe' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    $elements = @($commandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $cursorPosition })
    $program = $elements[0].ToString()
    $words = @($elements | Select-Object -Skip 1 | ForEach-Object { $_.ToString() })
    if ($wordToComplete -ne '' -and $words.Count -gt 0) {
        $words = @($words | Select-Object -SkipLast 1)
    }
    $current = $wordToComplete
    # Before 7.3 an empty word vanishes on its way to a native program.
    if ($current -eq '' -and $PSVersionTable.PSVersion -lt [version]'7.3') { $current = '""' }

    $out = @(& $program @REQUEST@ @words $current 2>$null)
    if ($out.Count -eq 0) { return }
    $lines = @($out | Select-Object -SkipLast 1 | Where-Object { $_ -ne '' })

    # Without candidates PowerShell completes paths by itself, keeping the
    # directory typed and quoting what needs it.
    if ($lines.Count -eq 0) { return }
    foreach ($line in $lines) {
        $name, $description = $line -split "`t", 2
        if (-not $description) { $description = $name }
        [System.Management.Automation.CompletionResult]::new($name, $name, 'ParameterValue', $description)
    }
}
)SCRIPT";

}  // namespace

std::string BashCompletionScript(std::string_view name, bool descriptions) { return Fill(kBash, name, descriptions); }
std::string ZshCompletionScript(std::string_view name, bool descriptions) { return Fill(kZsh, name, descriptions); }
std::string FishCompletionScript(std::string_view name, bool descriptions) { return Fill(kFish, name, descriptions); }
std::string PowerShellCompletionScript(std::string_view name, bool descriptions) {
  return Fill(kPowerShell, name, descriptions);
}

}  // namespace tarnwick::cli
