// Shell scripts that ask the program for completions through its
// completion-request command. @PROG@ is the program's name, @FUNC@ the same
// made fit for a function name, @REQ@ the request command.
#include <ostream>
#include <string>

#include "cli/completion.h"

namespace tamso::cli {

namespace {

// The SCRIPT delimiter is needed because the text itself contains a parenthesis followed by a
// quote, as in "@($glob)", which would end a plain raw string. The last output line is split off
// first: "json<TAB>text", "yaml", ":4" gives directive 4 and two candidates, and a lone ":4"
// leaves no candidates. The error bit is tested before anything is offered. With "--out=js" the
// word becomes "js" after the request is sent, so the program sees the whole word while "json"
// still matches. The two filter bits return early, since their candidates are extensions or a
// directory and not words to insert.
constexpr char kBash[] = R"SCRIPT(# bash completion for @PROG@
#
# Load it in the current shell with:
#   source <(@PROG@ completion bash)

# Without bash-completion: the words up to the cursor, split at blanks.
__@FUNC@_init_words()
{
    local line=${COMP_LINE:0:COMP_POINT}
    read -ra words <<<"$line"
    if [[ -z $line || $line == *[[:space:]] ]]; then
        words+=("")
    fi
    cword=$(( ${#words[@]} - 1 ))
    cur=${words[cword]}
}

__@FUNC@_complete()
{
    local cur prev words cword
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion -n =: || return
    else
        __@FUNC@_init_words
    fi

    local prog=${words[0]}
    if [[ $prog == "~/"* ]]; then
        prog=$HOME/${prog#"~/"}
    fi
    local -a args=("${words[@]:1:cword-1}")
    local out
    out=$("$prog" @REQ@ "${args[@]}" "$cur" 2>/dev/null)

    # The last line is ":<directive>".
    local last=${out##*$'\n'} directive=0
    if [[ $last == :* ]]; then
        directive=${last#:}
        if [[ $out == *$'\n'* ]]; then
            out=${out%$'\n'*}
        else
            out=""
        fi
    fi
    [[ $directive =~ ^[0-9]+$ ]] || directive=0
    if (( directive & 1 )); then
        return
    fi

    local -a comps=()
    local comp
    while IFS='' read -r comp; do
        [[ -n $comp ]] && comps+=("${comp%%$'\t'*}")
    done <<<"$out"

    # For "--flag=value" the shell completes only what follows the "=".
    if [[ $cur == -*=* ]]; then
        cur=${cur#*=}
    fi

    COMPREPLY=()
    if (( directive & 8 )); then
        # File names with one of the listed extensions.
        local ext glob=""
        for ext in "${comps[@]}"; do
            glob+=${glob:+|}$ext
        done
        if declare -F _filedir >/dev/null 2>&1; then
            _filedir "@($glob)"
        else
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return
    fi
    if (( directive & 16 )); then
        # Directory names, below the single candidate when there is one.
        compopt -o filenames 2>/dev/null
        if (( ${#comps[@]} > 0 )); then
            mapfile -t COMPREPLY < <(cd -- "${comps[0]}" 2>/dev/null && compgen -d -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        fi
        return
    fi

    for comp in "${comps[@]}"; do
        if [[ $comp == "$cur"* ]]; then
            COMPREPLY+=("$comp")
        fi
    done
    if (( directive & 2 )); then
        compopt -o nospace 2>/dev/null
    fi
    if (( directive & 32 )); then
        compopt -o nosort 2>/dev/null
    fi
    if (( ${#COMPREPLY[@]} == 0 && (directive & 4) == 0 )); then
        compopt -o default 2>/dev/null
    fi
    if declare -F __ltrim_colon_completions >/dev/null 2>&1; then
        __ltrim_colon_completions "$cur"
    fi
}

complete -F __@FUNC@_complete @PROG@
)SCRIPT";

// The text has to open with the #compdef line, because compinit looks for that tag on a file's
// first line. The closing funcstack test covers autoloading, where the first call runs the file's
// body and must complete at once; a sourced file just defines and registers the function. Colons
// in names are escaped because _describe splits name from description at the first bare colon:
// "a:b<TAB>text" becomes "a\:b:text". For "--out=js", compset moves "--out=" out of the matched
// part, so bare values such as "json" fit. When _describe adds nothing, file names follow unless
// bit 4 is set.
constexpr char kZsh[] = R"SCRIPT(#compdef @PROG@
compdef _@FUNC@ @PROG@

# zsh completion for @PROG@
#
# Load it in the current shell (after compinit) with:
#   source <(@PROG@ completion zsh)

_@FUNC@()
{
    local -a args lines completions opts
    local out directive comp name desc prog tab=$'\t'

    # The words up to the cursor, their quoting removed; the last one is the
    # word being completed (empty after a blank).
    args=("${(@Q)words[2,CURRENT]}")
    prog=${(Q)words[1]}
    if [[ $prog == '~/'* ]]; then
        prog=$HOME/${prog#'~/'}
    fi
    out=$("$prog" @REQ@ "${args[@]}" 2>/dev/null)

    # The last line is ":<directive>".
    lines=("${(@f)out}")
    directive=0
    if [[ ${lines[-1]} == :* ]]; then
        directive=${lines[-1]#:}
        lines=("${(@)lines[1,-2]}")
    fi
    [[ $directive == <-> ]] || directive=0
    if (( directive & 1 )); then
        return 1
    fi

    # For "--flag=value" the candidates are values: complete after the "=".
    if [[ ${args[-1]} == -*=* ]]; then
        compset -P 1 '*='
    fi

    if (( directive & 8 )); then
        # File names with one of the listed extensions.
        local glob=""
        for comp in "${lines[@]}"; do
            [[ -n $comp ]] && glob+="${glob:+|}${comp%%$tab*}"
        done
        _files -g "*.(${glob})"
        return
    fi
    if (( directive & 16 )); then
        # Directory names, below the single candidate when there is one.
        if [[ -n ${lines[1]} ]]; then
            _files -W "${lines[1]%%$tab*}" -/
        else
            _files -/
        fi
        return
    fi

    for comp in "${lines[@]}"; do
        [[ -z $comp ]] && continue
        name=${comp%%$tab*}
        desc=""
        if [[ $comp == *$tab* ]]; then
            desc=${comp#*$tab}
        fi
        name=${name//:/\\:}
        if [[ -n $desc ]]; then
            completions+=("${name}:${desc}")
        else
            completions+=("${name}")
        fi
    done

    if (( directive & 2 )); then
        opts+=(-S '')
    fi
    if (( ${#completions} > 0 )); then
        _describe -t @FUNC@ 'completions' completions "${opts[@]}" && return 0
    fi
    if (( (directive & 4) == 0 )); then
        _files
        return
    fi
    return 1
}

# Run at once when loaded as an autoloaded function file.
if [ "$funcstack[1]" = "_@FUNC@" ]; then
    _@FUNC@ "$@"
fi
)SCRIPT";

// The condition given to -n does the work: it fills the global list that -a then expands, and its
// status decides about file names. Status 0 applies the rule, which forbids files through -f;
// status 1 drops the rule and lets fish complete files. An error therefore returns 0 with an empty
// list, while an empty list without bit 4 returns 1. The quotes in "$prefix$comp" matter, since an
// unquoted empty prefix would expand to no item. With "--out=js" the candidate "json" is stored as
// "--out=json". Erasing old rules first keeps a reload from adding a second one.
constexpr char kFish[] = R"SCRIPT(# fish completion for @PROG@
#
# Load it in the current shell with:
#   @PROG@ completion fish | source

# Asks the program; prints its candidate lines and the ":<directive>" line.
function __@FUNC@_perform_completion
    set -l args (commandline -opc)
    set -l word (commandline -ct)
    $args[1] @REQ@ $args[2..-1] $word 2>/dev/null
end

# Fills __@FUNC@_comp_results; false when the shell should complete file names.
function __@FUNC@_prepare_completions
    set -g __@FUNC@_comp_results
    set -l results (__@FUNC@_perform_completion)
    set -l directive 0
    if test (count $results) -gt 0; and string match -qr '^:[0-9]+$' -- $results[-1]
        set directive (string sub --start 2 -- $results[-1])
        set -e results[-1]
    end
    if test (math "bitand($directive, 1)") -ne 0
        return 0
    end
    if test (math "bitand($directive, 24)") -ne 0
        # Extension and directory filters: plain file names.
        return 1
    end

    # For "--flag=value" the candidates are values: put the flag back in front.
    set -l prefix (string match -r -- '^-[^=]*=' (commandline -ct))
    for comp in $results
        test -n "$comp"; or continue
        set -a __@FUNC@_comp_results "$prefix$comp"
    end

    if test (count $__@FUNC@_comp_results) -eq 0
        test (math "bitand($directive, 4)") -ne 0
        return
    end
    if test (math "bitand($directive, 2)") -ne 0; and test (count $__@FUNC@_comp_results) -eq 1
        # A second candidate keeps fish from adding a blank.
        set -l only (string split -m 1 \t -- $__@FUNC@_comp_results[1])[1]
        set -a __@FUNC@_comp_results "$only."
    end
    return 0
end

complete -c @PROG@ -e
complete -c @PROG@ -f -n '__@FUNC@_prepare_completions' -a '$__@FUNC@_comp_results'
)SCRIPT";

// An element counts as an earlier word when it ends before the cursor, so the word touching the
// cursor is left out and added once, as $WordToComplete. In "prog get " with the cursor at 9,
// "get" ends at 8 and is kept, followed by an empty word. Returning an empty string, not nothing,
// keeps PowerShell from offering file names. Names are matched without the "--flag=" prefix, which
// is put back for insertion. Text with white space is quoted with inner quotes doubled, and the
// closing blank goes outside the quotes.
constexpr char kPowerShell[] = R"SCRIPT(# powershell completion for @PROG@
#
# Load it in the current shell with:
#   @PROG@ completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # The words before the cursor, then the word being completed.
    $Program = $CommandAst.CommandElements[0].Extent.Text
    $Words = @()
    foreach ($Element in ($CommandAst.CommandElements | Select-Object -Skip 1)) {
        if ($Element.Extent.EndOffset -lt $CursorPosition) {
            $Words += $Element.Extent.Text
        }
    }
    $Words += $WordToComplete
    if ($PSVersionTable.PSVersion -lt [version]'7.3') {
        # Older versions drop empty arguments of native commands.
        $Words = $Words | ForEach-Object { if ($_ -eq '') { '""' } else { $_ } }
    }

    $Out = @(& $Program @REQ@ @Words 2>$null)

    # The last line is ":<directive>".
    $Directive = 0
    if ($Out.Count -gt 0 -and $Out[-1] -match '^:(\d+)$') {
        $Directive = [int]$Matches[1]
        $Out = @($Out | Select-Object -SkipLast 1)
    }
    if (($Directive -band 1) -ne 0) {
        return
    }

    # For "--flag=value" the candidates are values: put the flag back in front.
    $Prefix = ''
    $Word = $WordToComplete
    if ($WordToComplete -match '^(-[^=]*=)') {
        $Prefix = $Matches[1]
        $Word = $WordToComplete.Substring($Prefix.Length)
    }

    $Candidates = @()
    foreach ($Line in $Out) {
        if ($Line -eq '') { continue }
        $Name, $Description = $Line -split "`t", 2
        if ($Name.StartsWith($Word)) {
            $Candidates += [pscustomobject]@{ Name = $Name; Description = $Description }
        }
    }
    if ($Candidates.Count -eq 0 -or ($Directive -band 24) -ne 0) {
        # Nothing offered: PowerShell completes file names unless asked not to.
        if (($Directive -band 4) -ne 0 -and ($Directive -band 24) -eq 0) {
            return ''
        }
        return
    }

    $Space = ' '
    if (($Directive -band 2) -ne 0) {
        $Space = ''
    }
    foreach ($Candidate in $Candidates) {
        $Text = $Prefix + $Candidate.Name
        if ($Text -match '\s') {
            $Text = "'" + ($Text -replace "'", "''") + "'"
        }
        $ToolTip = $Candidate.Name
        if ($Candidate.Description) {
            $ToolTip = $Candidate.Description
        }
        [System.Management.Automation.CompletionResult]::new("$Text$Space", $Candidate.Name, 'ParameterValue', $ToolTip)
    }
}
)SCRIPT";

// Turns each byte other than an ASCII letter, digit or underscore into "_", so "my-tool" gives
// "my_tool". The length stays the same, and a multi-byte character becomes one underscore per
// byte.
std::string FunctionName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    // Plain ranges keep the locale out of it, and a negative char, as bytes above 127 are where
    // char is signed, fails them all.
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) c = '_';
  }
  return out;
}

// Fills in one template and streams it. The descriptions flag affects nothing but the request
// command, so the rest of the script is identical either way.
void Write(std::ostream& out, std::string_view tmpl, const Command& root, bool descriptions) {
  std::string prog = root.Name();
  std::string func = FunctionName(prog);
  std::string req = descriptions ? kCompleteCommand : kCompleteNoDescCommand;
  // The edits are made in a copy, because the templates are constants.
  std::string text(tmpl);
  // The value is held by reference, so the strings it names must outlive the loop; prog, func and
  // req do.
  struct Sub {
    std::string_view key;
    const std::string& value;
  };
  for (const Sub& sub : {Sub{"@PROG@", prog}, Sub{"@FUNC@", func}, Sub{"@REQ@", req}}) {
    // The search resumes behind the inserted value. Without that, a value containing its own key
    // would be replaced again without end.
    for (size_t pos = text.find(sub.key); pos != std::string::npos;
         pos = text.find(sub.key, pos + sub.value.size())) {
      text.replace(pos, sub.key.size(), sub.value);
    }
  }
  out << text;
}

}  // namespace

void GenBashCompletion(const Command& root, std::ostream& out) {
  // Bash asks for candidates without descriptions, since the script cuts off whatever follows a
  // tab.
  Write(out, kBash, root, false);
}

void GenZshCompletion(const Command& root, std::ostream& out, bool include_descriptions) {
  Write(out, kZsh, root, include_descriptions);
}

void GenFishCompletion(const Command& root, std::ostream& out, bool include_descriptions) {
  Write(out, kFish, root, include_descriptions);
}

// Without descriptions, the script shows the candidate's name as its tooltip, which
// CompletionResult requires to be non-empty.
void GenPowerShellCompletion(const Command& root, std::ostream& out, bool include_descriptions) {
  Write(out, kPowerShell, root, include_descriptions);
}

}  // namespace tamso::cli
