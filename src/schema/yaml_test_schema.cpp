/*
 * Describes the YAML test format twice, once as a JSON value built by a function and once as a
 * long Markdown text held in a constant. Neither is derived from the other, so a new block type,
 * step type or rule has to be entered in both by hand. The descriptions are prose for a reader
 * that generates tests: a field's entry is a phrase such as "string (required)", not a
 * machine-checkable type. Nothing here takes input, reads a test or validates one.
 */
#include "schema/yaml_test_schema.h"

#include <nlohmann/json.hpp>

namespace tamso::schema {

// Builds a new value on each call and returns it by value, so a caller may change its copy without
// affecting later calls. The nested braces follow nlohmann's rule for initialiser lists: a list
// whose elements are all two-element lists starting with a string becomes an object, and anything
// else becomes an array. A stray third element in one pair would therefore turn the whole
// surrounding object into an array without a compile error. The two locals come first because the
// returned value is put together from them.
base::json::Value YAMLTestSchemaJSON() {
  using base::json::Value;
  // Says what step_description means for each manual step type. The same ten names stand in
  // "stepTypes" and, in another order, in "manualStepsOnlyFor" below, so a step type added here
  // belongs in all three lists. Types that take no description, such as kill_app, carry the text
  // "Not used" rather than a null or a missing key, so a lookup by step type finds a string for
  // each of the ten. Even numeric input is described as text: a wait of three seconds is written
  // as '3' in the test.
  Value step_formats = {
      {"wait", "Number of seconds (e.g., '3')"},
      {"open_app", "Bundle ID for system apps, or omit for installed app"},
      {"kill_app", "Not used"},
      {"go_home", "Not used"},
      {"navigate", "URL or deep link"},
      {"set_location", "Latitude,Longitude (e.g., '37.7749,-122.4194')"},
      {"set_orientation", "portrait or landscape"},
      {"set_appearance", "light or dark"},
      {"download_file", "URL or tamso-file:// URI, or use 'file' field with org file name"},
      {"end", "Not used"},
  };
  // Maps each of the eight block types to a description and its fields. The key is repeated as the
  // value of "type" inside "fields", since that is what a test author writes, so renaming a block
  // type means changing both places. Whether a field is required is told only in the words of its
  // entry. The "then", "else" and "body" entries are described as arrays of blocks, which is how
  // nesting is expressed; the block types are not repeated inside them. Only "manual" has two
  // further keys, and one of them takes step_formats, which must be filled before this point.
  Value block_types = {
      {"instructions",
       {{"description", "Execute an action on the app"},
        {"fields", {{"type", "instructions"}, {"step_description", "string (required)"}}}}},
      {"validation",
       {{"description", "Assert something is visible or true"},
        {"fields", {{"type", "validation"}, {"step_description", "string (required)"}}}}},
      {"extraction",
       {{"description", "Extract a value from the screen into a variable"},
        {"fields",
         {{"type", "extraction"},
          {"step_description", "string (required)"},
          {"variable_name", "string (required, letters/numbers/hyphens/underscores)"}}}}},
      {"manual",
       {{"description", "Execute a system-level action"},
        {"fields",
         {{"type", "manual"},
          {"step_type", "enum (required)"},
          {"step_description", "string (optional, depends on step_type)"}}},
        {"stepTypes",
         Value::array({"wait", "open_app", "kill_app", "go_home", "navigate", "set_location",
                       "set_orientation", "set_appearance", "download_file", "end"})},
        {"stepDescriptionFormats", step_formats}}},
      {"if",
       {{"description", "Execute blocks conditionally"},
        {"fields",
         {{"type", "if"},
          {"condition", "string (required)"},
          {"then", "array of blocks (required)"},
          {"else", "array of blocks (optional)"}}}}},
      {"while",
       {{"description", "Repeat blocks while condition is true"},
        {"fields",
         {{"type", "while"},
          {"condition", "string (required)"},
          {"body", "array of blocks (required)"}}}}},
      {"code_execution",
       {{"description", "Execute a server-side script"},
        {"fields",
         {{"type", "code_execution"},
          {"script", "string (script name)"},
          {"variable_name", "string (optional)"}}}}},
      {"module_import",
       {{"description", "Import a reusable module (group of blocks) by name"},
        {"fields", {{"type", "module_import"}, {"module", "string (module name)"}}}}},
  };
  // Joins the block types with the general rules under six top-level keys. "autoAppOpen" and
  // "mustDefineBeforeUse" are JSON booleans, while the other rules are text. Value::array states
  // outright that a list is an array, so its form does not hang on the brace rule. Double braces
  // inside the quotes are plain characters; nothing is substituted here. Long texts are split into
  // adjacent literals that the compiler joins, so the space before each closing quote is needed:
  // without it, "special " and "characters" would run together. The checklist has six entries; the
  // Markdown one has a seventh, on the build name.
  return Value{
      {"purpose", "Schema for generating YAML test files"},
      {"criticalBehavior",
       {{"autoAppOpen", true},
        {"supportedPlatforms", Value::array({"ios", "android"})},
        {"manualStepsOnlyFor",
         Value::array({"navigate", "open_app", "kill_app", "go_home", "wait", "set_location",
                       "set_orientation", "set_appearance", "download_file", "end"})}}},
      {"blockTypes", block_types},
      {"variableSystem",
       {{"localSyntax", "{{variable-name}} or {{variable_name}}"},
        {"globalSyntax", "{{global.variable-name}} or {{global.variable_name}}"},
        {"namingRules",
         "letters, numbers, hyphens, or underscores; no spaces or other special "
         "characters"},
        {"mustDefineBeforeUse", true},
        {"globalVariables",
         "org-level secrets referenced via {{global.name}}, never stored in "
         "YAML, validated at creation time"}}},
      {"bestPractices",
       {{"useHighLevelInstructions", "For complex flows with indeterminism"},
        {"validateOutcomesNotStates",
         "Validate meaningful results, not transient loading/transition states"},
        {"useBroadValidations", "When exact UI elements are unknown"},
        {"useWaitsSparingly",
         "Steps have built-in retry. Only add waits for known significant "
         "delays (after kill_app, multi-second animations)"},
        {"negativeValidations", "Verify errors are NOT shown"}}},
      {"preGenerationChecklist",
       Value::array({"Login steps include credentials",
                     "All {{variables}} are extracted before use",
                     "Validations describe VISIBLE elements", "Instructions are specific enough",
                     "Test does NOT assume pre-existing app state",
                     "Platform is specified (ios or android)"})},
  };
}

// The md delimiter lets the text hold quotes and parentheses freely; only a closing parenthesis
// followed by md and a quote would end it early. Every character counts, including indentation, so
// reindenting the YAML samples changes what they mean. The text starts directly with its heading
// and ends at the closing fence without a newline, so code that appends to it must add one first.
// The numbered block types follow the order used in YAMLTestSchemaJSON. The view points at a
// literal with static storage, so it stays valid for the whole run.
const std::string_view YAMLTestSchema = R"md(# Tamso YAML Test Schema - LLM Reference

## Purpose

This is a structured reference for generating Tamso YAML tests programmatically.

## Recommended Approach for AI Test Generation

Read the app's source before writing a test: the structure of its screens, the labels of the elements a user touches, the state transitions between screens and the outcomes a user sees. Tests written from that knowledge name real elements and validate real results.

## Critical Behavior for Test Generation

Mobile tests open the app automatically when they start. Do not put an `open_app` manual block first unless the test is about launching the app.

## Test Structure

```yaml
test:
  metadata:
    name: "Login flow"        # required: the test's name
    platform: ios             # required: "ios" or "android"
    tags:                     # optional: a list of tag names
      - smoke
  build:
    name: "My App"            # required: the app's name in Tamso
    pinned_version: "1.4.2"   # optional: run against this build version
  blocks:                     # required: at least one block
    - type: instructions      # every block has a type
      step_description: "Tap the Sign In button"
```

## Block Types

### 1. instructions

Perform an action on the app.

```yaml
- type: instructions
  step_description: "Tap the Sign In button"
```

### 2. validation

Assert that something is visible or true.

```yaml
- type: validation
  step_description: "The dashboard shows a welcome message"
```

### 3. extraction

Read a value from the screen into `variable_name` (letters, numbers, hyphens or underscores).

```yaml
- type: extraction
  step_description: "The order number shown on the confirmation screen"
  variable_name: order_number
```

### 4. manual

System-level actions. `step_description` depends on the step type.

```yaml
- type: manual
  step_type: wait
  step_description: "3"                  # number of seconds
- type: manual
  step_type: open_app
  step_description: "com.apple.Preferences"  # optional bundle ID; usually not needed
- type: manual
  step_type: kill_app
- type: manual
  step_type: go_home
- type: manual
  step_type: navigate
  step_description: "myapp://settings"   # URL or deep link
- type: manual
  step_type: set_location
  step_description: "37.7749,-122.4194"  # latitude,longitude
- type: manual
  step_type: set_appearance
  step_description: "dark"               # light or dark
- type: manual
  step_type: set_orientation
  step_description: "landscape"          # portrait or landscape
- type: manual
  step_type: download_file
  step_description: "https://example.com/sample.pdf"
- type: manual
  step_type: download_file
  file: "sample.pdf"                     # an organisation file uploaded with `tamso file upload`
- type: manual
  step_type: end                         # stop the test early
```

### 5. if (Conditional)

```yaml
- type: if
  condition: "A cookie banner is visible"
  then:
    - type: instructions
      step_description: "Accept the cookie banner"
  else:
    - type: validation
      step_description: "The home screen is visible"
```

### 6. while (Loop)

```yaml
- type: while
  condition: "A 'Next' button is visible"
  body:
    - type: instructions
      step_description: "Tap Next"
```

### 7. code_execution

Run a saved script. `script` is a script name, unique in the organisation; `variable_name` optionally receives the result.

```yaml
- type: code_execution
  script: "create-test-user"
  variable_name: test_user
```

### 8. module_import

Insert a reusable module by name. `module` is a module name, unique in the organisation. Modules are created in the web app or with the CLI, and are expanded into their blocks when the test runs. `tamso module list` finds them and `tamso module insert <name>` prints a ready snippet.

```yaml
- type: module_import
  module: "sign-in"
```

## Variable System

### Syntax

Variables use double braces: `{{variable-name}}` or `{{variable_name}}`.

### Local Variables

Names use letters, numbers, hyphens and underscores only, no spaces, and do not start or end with a hyphen or underscore. They are defined by an extraction, by a code execution, or in the test's `variables` section. A value is resolved from run-time overrides first, then local values, then global values.

### Global Variables (Org-Level Secrets)

`{{global.name}}` refers to an organisation-wide variable. Its value never stands in the YAML, it is resolved only from the organisation (no local fallback or override), and it must exist when the test is created. Use global variables for credentials.

```yaml
- type: instructions
  step_description: "Enter {{global.test_password}} in the password field"
```

Set one with `tamso global var set test_password --secret`.

### Usage

Define a variable before using it:

```yaml
- type: extraction
  step_description: "The verification code shown in the banner"
  variable_name: code
- type: instructions
  step_description: "Enter {{code}} in the verification field"
```

## Best Practices

### 1. Use high-level instructions

Good:

```yaml
- type: instructions
  step_description: "Sign in with the test account"
```

Bad:

```yaml
- type: instructions
  step_description: "Tap at x=120, y=340"
```

### 2. Validate outcomes, not transient states

Validate the result a user cares about, not a spinner or a transition.

### 3. Use broad validations when unsure

When the exact elements are not known, describe what should be visible in general terms.

### 4. Use waits sparingly

Steps retry by themselves. Add a `wait` only for known long delays, such as system-level pauses.

### 5. Use negative validations

```yaml
- type: validation
  step_description: "No error message is shown"
```

## Pre-Generation Checklist

- [ ] Login steps carry credentials or variables
- [ ] Every variable is extracted before it is used
- [ ] Validations describe visible elements
- [ ] Instructions are specific enough to act on
- [ ] The test does not assume a pre-existing app state
- [ ] The platform is set (ios or android)
- [ ] The build name matches a configured app

## Complete Example

```yaml
test:
  metadata:
    name: "Sign in and sign out"
    platform: ios
    tags:
      - smoke
      - auth
  build:
    name: "My App"
  blocks:
    - type: instructions
      step_description: "Tap Sign In"
    - type: instructions
      step_description: "Enter {{global.test_email}} in the email field"
    - type: instructions
      step_description: "Enter {{global.test_password}} in the password field and submit"
    - type: validation
      step_description: "The dashboard is visible"
    - type: extraction
      step_description: "The user's display name in the header"
      variable_name: display_name
    - type: if
      condition: "A Sign Out button is visible"
      then:
        - type: instructions
          step_description: "Tap Sign Out"
        - type: validation
          step_description: "The sign-in screen is visible"
```)md";

}  // namespace tamso::schema
