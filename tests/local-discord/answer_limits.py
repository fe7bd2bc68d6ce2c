"""What Discord refuses of an interaction's answer, as its API documents
it: the message (content, embeds, allowed flags), its components (rows,
items per row, custom_id and label lengths), a modal's shape, and an
autocomplete's choices. Each problem is (path, message), its path as
Discord names the field in a 50035 ("data.embeds.0.title")."""

MAX_CONTENT = 2000
MAX_EMBEDS = 10
MAX_EMBED_TOTAL = 6000
EMBED_FIELDS = {"title": 256, "description": 4096}
MAX_EMBED_FIELDS = 25
MAX_ROWS = 5
MAX_BUTTONS_PER_ROW = 5
MAX_CUSTOM_ID = 100
MAX_BUTTON_LABEL = 80
MAX_SELECT_OPTIONS = 25
MAX_PLACEHOLDER = 150
MAX_CHOICES = 25
MAX_CHOICE_NAME = 100
MAX_CHOICE_VALUE = 100
MAX_MODAL_TITLE = 45
MAX_INPUT_LABEL = 45
MAX_INPUT_VALUE = 4000
# The flags an answer may set: SUPPRESS_EMBEDS, EPHEMERAL, SUPPRESS_NOTIFICATIONS.
ANSWER_FLAGS = 1 << 2 | 1 << 6 | 1 << 12
SELECTS = (3, 5, 6, 7, 8)


def _length(problems, path, value, most, least=0):
    if value is None:
        if least:
            problems.append((path, "This field is required"))
        return
    if not isinstance(value, str):
        problems.append((path, "Could not interpret the value as a string."))
    elif not least <= len(value) <= most:
        problems.append((path, f"Must be between {least} and {most} in length."
                               if least else f"Must be {most} or fewer in length."))


def _embed(problems, path, embed):
    total = 0
    for key, most in EMBED_FIELDS.items():
        _length(problems, f"{path}.{key}", embed.get(key), most)
        total += len(embed.get(key) or "")
    fields = embed.get("fields") or []
    if len(fields) > MAX_EMBED_FIELDS:
        problems.append((f"{path}.fields", f"Must be {MAX_EMBED_FIELDS} or fewer in length."))
    for n, field in enumerate(fields):
        _length(problems, f"{path}.fields.{n}.name", field.get("name"), 256, 1)
        _length(problems, f"{path}.fields.{n}.value", field.get("value"), 1024, 1)
        total += len(field.get("name") or "") + len(field.get("value") or "")
    _length(problems, f"{path}.footer.text", (embed.get("footer") or {}).get("text"), 2048)
    _length(problems, f"{path}.author.name", (embed.get("author") or {}).get("name"), 256)
    total += len((embed.get("footer") or {}).get("text") or "") + len((embed.get("author") or {}).get("name") or "")
    return total


def _component(problems, path, item):
    kind = item.get("type")
    if kind == 2:  # a button: a link has a url and no custom_id
        if item.get("style") == 5:
            if not item.get("url"):
                problems.append((f"{path}.url", "This field is required"))
        else:
            _length(problems, f"{path}.custom_id", item.get("custom_id"), MAX_CUSTOM_ID, 1)
        _length(problems, f"{path}.label", item.get("label"), MAX_BUTTON_LABEL)
    elif kind in SELECTS:
        _length(problems, f"{path}.custom_id", item.get("custom_id"), MAX_CUSTOM_ID, 1)
        _length(problems, f"{path}.placeholder", item.get("placeholder"), MAX_PLACEHOLDER)
        options = item.get("options") or []
        if kind == 3 and not 1 <= len(options) <= MAX_SELECT_OPTIONS:
            problems.append((f"{path}.options", f"Must be between 1 and {MAX_SELECT_OPTIONS} in length."))
        for n, option in enumerate(options):
            _length(problems, f"{path}.options.{n}.label", option.get("label"), 100, 1)
            _length(problems, f"{path}.options.{n}.value", option.get("value"), 100, 1)
    else:
        problems.append((f"{path}.type", f"Value of field \"type\" must be one of (2, 3, 5, 6, 7, 8) in a message"))


def _components(problems, path, rows):
    if len(rows) > MAX_ROWS:
        problems.append((path, f"Must be {MAX_ROWS} or fewer in length."))
    for r, row in enumerate(rows):
        items = row.get("components") or []
        if row.get("type") != 1:
            problems.append((f"{path}.{r}.type", "A top-level component must be an action row (1)"))
            continue
        selects = [i for i in items if i.get("type") in SELECTS]
        if not items or len(items) > MAX_BUTTONS_PER_ROW or (selects and len(items) > 1):
            problems.append((f"{path}.{r}.components",
                             "An action row holds 1 to 5 buttons, or a single select menu"))
        for n, item in enumerate(items):
            _component(problems, f"{path}.{r}.components.{n}", item)


def message_problems(data, path="data"):
    """A message of an answer, a follow-up or an edit."""
    problems = []
    if not isinstance(data, dict):
        return [(path, "Expected an object")]
    _length(problems, f"{path}.content", data.get("content"), MAX_CONTENT)
    embeds = data.get("embeds") or []
    if len(embeds) > MAX_EMBEDS:
        problems.append((f"{path}.embeds", f"Must be {MAX_EMBEDS} or fewer in length."))
    total = sum(_embed(problems, f"{path}.embeds.{n}", embed) for n, embed in enumerate(embeds))
    if total > MAX_EMBED_TOTAL:
        problems.append((f"{path}.embeds", f"Embed size exceeds maximum size of {MAX_EMBED_TOTAL}"))
    flags = data.get("flags") or 0
    if not isinstance(flags, int) or flags & ~ANSWER_FLAGS:
        problems.append((f"{path}.flags", "Invalid flags: only SUPPRESS_EMBEDS, EPHEMERAL and "
                                          "SUPPRESS_NOTIFICATIONS may be set"))
    _components(problems, f"{path}.components", data.get("components") or [])
    return problems


def modal_problems(data):
    problems = []
    if not isinstance(data, dict):
        return [("data", "Expected an object")]
    _length(problems, "data.title", data.get("title"), MAX_MODAL_TITLE, 1)
    _length(problems, "data.custom_id", data.get("custom_id"), MAX_CUSTOM_ID, 1)
    rows = data.get("components") or []
    if not 1 <= len(rows) <= MAX_ROWS:
        problems.append(("data.components", f"Must be between 1 and {MAX_ROWS} in length."))
    for r, row in enumerate(rows):
        items = row.get("components") or []
        if row.get("type") != 1 or len(items) != 1 or items[0].get("type") != 4:
            problems.append((f"data.components.{r}", "A modal's row holds exactly one text input (4)"))
            continue
        item, path = items[0], f"data.components.{r}.components.0"
        _length(problems, f"{path}.custom_id", item.get("custom_id"), MAX_CUSTOM_ID, 1)
        _length(problems, f"{path}.label", item.get("label"), MAX_INPUT_LABEL, 1)
        if item.get("style") not in (1, 2):
            problems.append((f"{path}.style", "Value must be one of (1, 2)."))
        _length(problems, f"{path}.value", item.get("value"), MAX_INPUT_VALUE)
        low, high = item.get("min_length", 0), item.get("max_length", MAX_INPUT_VALUE)
        if not (isinstance(low, int) and isinstance(high, int) and 0 <= low <= high <= MAX_INPUT_VALUE):
            problems.append((f"{path}.max_length", f"min_length and max_length lie within 0 to {MAX_INPUT_VALUE}"))
    return problems


def choices_problems(data):
    problems = []
    choices = (data or {}).get("choices")
    if not isinstance(choices, list):
        return [("data.choices", "This field is required")]
    if len(choices) > MAX_CHOICES:
        problems.append(("data.choices", f"Must be {MAX_CHOICES} or fewer in length."))
    for n, choice in enumerate(choices):
        _length(problems, f"data.choices.{n}.name", choice.get("name"), MAX_CHOICE_NAME, 1)
        value = choice.get("value")
        if isinstance(value, str):
            _length(problems, f"data.choices.{n}.value", value, MAX_CHOICE_VALUE)
        elif not isinstance(value, (int, float)) or isinstance(value, bool):
            problems.append((f"data.choices.{n}.value", "Must be a string, an integer or a number"))
    return problems


# The answers each kind of interaction takes: 2 a command, 3 a component,
# 4 autocomplete, 5 a modal submitted.
ALLOWED = {2: (4, 5, 9), 3: (4, 5, 6, 7, 9), 4: (8,), 5: (4, 5, 6, 7)}


def callback_problems(interaction_type, body):
    """An interaction callback's body, for the interaction it answers."""
    if not isinstance(body, dict):
        return [("type", "Expected an object")]
    kind = body.get("type")
    allowed = ALLOWED.get(interaction_type, ())
    if kind not in allowed:
        return [("type", f"callback type {kind!r} does not answer this interaction (Discord takes {allowed})")]
    data = body.get("data")
    if kind in (4, 7):
        return message_problems(data or {})
    if kind in (5, 6):
        return [] if data is None else [p for p in message_problems(data) if p[0] == "data.flags"]
    if kind == 9:
        return modal_problems(data)
    return choices_problems(data)


def errors_of(problems):
    """Discord's errors object of a 50035: the fields by their path."""
    errors = {}
    for path, message in problems:
        node = errors
        for part in path.split("."):
            node = node.setdefault(part, {})
        node.setdefault("_errors", []).append({"code": "BASE_TYPE_INVALID", "message": message})
    return errors
