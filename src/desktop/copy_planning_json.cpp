// The plan as the page sends it, and the planning answers as the page reads
// them.
#include "desktop/copy_planning.h"

#include "base/json_read.h"
#include "desktop/page_writer.h"

namespace tallyvane::desktop {

namespace {

using nlohmann::json;

// Gives sentences such as "cards must be a list of cards", naming the key the page sent.
base::Error wrongType(std::string_view key, std::string_view want) {
  return base::Error(std::string(key) + " must be " + std::string(want));
}

// A key set to null is treated as absent, so it keeps the zero value like a missing key.
const json* member(const json& j, std::string_view key) {
  auto it = j.find(std::string(key));
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

// Absent or null reads as false; any non-boolean, such as the text "yes", is refused.
base::Result<bool> optionalBool(const json& j, std::string_view key) {
  const json* v = member(j, key);
  if (v == nullptr) return false;
  if (!v->is_boolean()) return base::Fail(wrongType(key, "true or false"));
  return v->get<bool>();
}

// One item that is not a text refuses the whole list. Items are taken as sent; blank entries and
// spaces are removed later by cleanList and trimmed.
base::Result<std::vector<std::string>> optionalTexts(const json& j, std::string_view key) {
  std::vector<std::string> out;
  const json* v = member(j, key);
  if (v == nullptr) return out;
  if (!v->is_array()) return base::Fail(wrongType(key, "a list of texts"));
  for (const json& item : *v) {
    if (!item.is_string()) return base::Fail(wrongType(key, "a list of texts"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

void writeStrings(base::JsonWriter& w, std::string_view key, const std::vector<std::string>& v) {
  w.Key(key).Strings(v);
}

}  // namespace

base::Result<std::string> OptionalText(const json& j, std::string_view key) {
  const json* v = member(j, key);
  if (v == nullptr) return std::string();
  // A number or list under the key is refused rather than turned into text.
  if (!v->is_string()) return base::Fail(wrongType(key, "a text"));
  return v->get<std::string>();
}

// Only the named keys are read, so other keys are ignored. The first wrong field, in any card
// included, fails the whole plan, and nothing is trimmed or checked for content here.
base::Result<CopyPlanRequest> DecodeCopyPlan(const json& j) {
  if (!j.is_object()) return base::Fail("the copy plan must be a JSON object");
  CopyPlanRequest plan;
  if (const json* cards = member(j, "cards")) {
    if (!cards->is_array()) return base::Fail(wrongType("cards", "a list of cards"));
    for (const json& c : *cards) {
      if (!c.is_object()) return base::Fail(wrongType("cards", "a list of cards"));
      CopyCard card;
      auto name = OptionalText(c, "name");
      if (!name) return base::Fail(name.error());
      auto sources = optionalTexts(c, "sources");
      if (!sources) return base::Fail(sources.error());
      auto reel = OptionalText(c, "reel");
      if (!reel) return base::Fail(reel.error());
      auto cardName = OptionalText(c, "card");
      if (!cardName) return base::Fail(cardName.error());
      card.Name = *name;
      card.Sources = *sources;
      card.Reel = *reel;
      card.Card = *cardName;
      plan.Cards.push_back(std::move(card));
    }
  }
  auto destinations = optionalTexts(j, "destinations");
  if (!destinations) return base::Fail(destinations.error());
  plan.Destinations = *destinations;
  auto algorithms = optionalTexts(j, "algorithms");
  if (!algorithms) return base::Fail(algorithms.error());
  plan.Algorithms = *algorithms;
  auto mhl = optionalBool(j, "writeMhl");
  if (!mhl) return base::Fail(mhl.error());
  plan.WriteMHL = *mhl;
  // Without a naming object, Template stays empty, which naming() later turns into "label".
  if (const json* n = member(j, "naming")) {
    if (!n->is_object()) return base::Fail(wrongType("naming", "a JSON object"));
    auto tmpl = OptionalText(*n, "template");
    if (!tmpl) return base::Fail(tmpl.error());
    auto fail = optionalBool(*n, "failOnConflict");
    if (!fail) return base::Fail(fail.error());
    plan.Naming.Template = *tmpl;
    plan.Naming.FailOnConflict = *fail;
  }
  return plan;
}

// The drive text is spliced rather than rebuilt: the engine's object loses its last character, the
// desktop object loses its first, and the two are joined. This relies on the first text ending in
// its closing brace and the second starting with its opening brace.
void WriteJson(base::JsonWriter& w, const DesktopDrive& d) {
  // The engine's drive record with the two desktop keys after its own.
  base::JsonWriter inner = PageJsonWriter();
  transfer::WriteJson(inner, d.Drive);
  std::string text = inner.Take();
  text.pop_back();  // the closing brace
  base::JsonWriter extra = PageJsonWriter();
  extra.BeginObject();
  if (!d.DestinationNote.empty()) extra.Key("destinationNote").String(d.DestinationNote);
  if (d.NotDestination) extra.Key("notDestination").Bool(true);
  extra.EndObject();
  std::string tail = extra.Take();
  tail.erase(0, 1);  // the opening brace
  // A tail of one character is only the closing brace, meaning neither desktop key was written, so
  // no comma is added; "\"notDestination\":true}" gets one.
  if (tail.size() > 1) text += ",";
  text += tail;
  w.Raw(text);
}

void WriteJson(base::JsonWriter& w, const FolderNamePreview& p) {
  // Each destination array is always written, even when empty; note, conflict and error appear
  // only when they have text.
  w.BeginObject().Key("cards").BeginArray();
  for (const CardPreview& c : p.Cards) {
    w.BeginObject().Key("index").Int(c.Index).Key("name").String(c.Name);
    w.Key("folders").BeginArray();
    for (const FolderPreview& f : c.Folders) {
      w.BeginObject().Key("source").String(f.Source).Key("name").String(f.Name);
      w.Key("wanted").String(f.Wanted).Key("singleFile").Bool(f.SingleFile);
      w.Key("destinations").BeginArray();
      for (const FolderAtDestination& d : f.Destinations) {
        w.BeginObject().Key("destination").String(d.Destination).Key("path").String(d.Path);
        w.Key("state").String(d.State);
        if (!d.Note.empty()) w.Key("note").String(d.Note);
        w.EndObject();
      }
      w.EndArray();
      if (!f.Conflict.empty()) w.Key("conflict").String(f.Conflict);
      if (!f.Error.empty()) w.Key("error").String(f.Error);
      w.EndObject();
    }
    w.EndArray().EndObject();
  }
  w.EndArray().EndObject();
}

void WriteJson(base::JsonWriter& w, const CopyCheck& c) {
  // Every number is always written, so a volume whose free or total size is unknown shows -1
  // rather than leaving the key out.
  w.BeginObject().Key("ok").Bool(c.OK);
  writeStrings(w, "problems", c.Problems);
  writeStrings(w, "notes", c.Notes);
  w.Key("files").Int(c.Files).Key("bytes").Int(c.Bytes);
  w.Key("destinations").BeginArray();
  for (const DestinationCheck& d : c.Destinations) {
    w.BeginObject().Key("root").String(d.Root).Key("volumeRoot").String(d.VolumeRoot);
    w.Key("freeBytes").Int(d.FreeBytes).Key("totalBytes").Int(d.TotalBytes);
    w.Key("neededBytes").Int(d.NeededBytes).Key("shortBytes").Int(d.ShortBytes);
    w.Key("existingFiles").Int(d.ExistingFiles).Key("writable").Bool(d.Writable);
    w.Key("systemDrive").Bool(d.SystemDrive);
    if (!d.Problem.empty()) w.Key("problem").String(d.Problem);
    if (!d.Note.empty()) w.Key("note").String(d.Note);
    w.EndObject();
  }
  w.EndArray();
  w.Key("cards").BeginArray();
  for (const CardCheck& k : c.Cards) {
    w.BeginObject().Key("index").Int(k.Index).Key("name").String(k.Name);
    w.Key("files").Int(k.Files).Key("bytes").Int(k.Bytes);
    writeStrings(w, "folders", k.Folders);
    w.Key("unreadable").Int(k.Unreadable);
    if (!k.Error.empty()) w.Key("error").String(k.Error);
    w.EndObject();
  }
  w.EndArray().EndObject();
}

}  // namespace tallyvane::desktop
