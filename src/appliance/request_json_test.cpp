/*
 * Checks each request reader against well-formed JSON, against missing, null and unknown keys, and
 * against values of the wrong type. Every failure message must match exactly, naming the field and
 * its record. The archive's own query and schedule readers, and the size- and depth-limited parser
 * in front of all readers, are checked too.
 */
#include <gtest/gtest.h>

#include "appliance/archive_types.h"
#include "appliance/hash_service.h"
#include "appliance/manifests.h"
#include "appliance/report_service.h"
#include "appliance/settings.h"
#include "archive/records.h"
#include "archive/schedule.h"
#include "base/json_read.h"

namespace tallyvane::appliance {
namespace {

using Strings = std::vector<std::string>;

// On a parse failure the test is marked failed and a default JsonValue is returned, so a typo in
// the test text shows up as its own failure.
base::JsonValue Json(const char *text) {
  auto v = base::ParseJson(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : base::JsonValue();
}

// Every reader refuses what is not an object, and names the field (and its
// record) whose value has the wrong type.
struct BadCase {
  const char *json;
  const char *message;
};

// Every case must fail, and with exactly the given message.
template <class Decode>
void ExpectBad(Decode decode, std::initializer_list<BadCase> cases) {
  for (const auto &c : cases) {
    auto r = decode(Json(c.json));
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_EQ(r.error().Message(), c.message) << c.json;
  }
}

// A null path reads as blank, like a missing one. A list with a null element is refused as a
// whole, and a top-level string or null is not an object.
TEST(RequestJson, HashRequest) {
  auto r = DecodeHashRequest(
      Json(R"({"path":"/a b","text":"","algorithms":["sha256","md5"],"extra":[1]})"));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Path, "/a b");
  EXPECT_EQ(r->Algorithms, (Strings{"sha256", "md5"}));
  auto empty = DecodeHashRequest(Json(R"({"path":null})"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->Path, "");
  EXPECT_TRUE(empty->Algorithms.empty());
  ExpectBad(DecodeHashRequest,
            {{R"({"path":1})", R"(json: field "path" of HashRequest must be a string)"},
             {R"({"text":{}})", R"(json: field "text" of HashRequest must be a string)"},
             {R"({"algorithms":"sha256"})",
              R"(json: field "algorithms" of HashRequest must be a list of strings)"},
             {R"({"algorithms":[null]})",
              R"(json: field "algorithms" of HashRequest must be a list of strings)"},
             {R"("path")", "json: cannot read HashRequest from a non-object value"},
             {"null", "json: cannot read HashRequest from a non-object value"}});
}

// A missing algorithms key leaves an empty list. A nested list inside paths is refused, and so is
// a top-level array.
TEST(RequestJson, BatchHashRequest) {
  auto r = DecodeBatchHashRequest(Json(R"({"paths":["a","b"],"recursive":true})"));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Paths, (Strings{"a", "b"}));
  EXPECT_TRUE(r->Recursive);
  EXPECT_TRUE(r->Algorithms.empty());
  ExpectBad(DecodeBatchHashRequest,
            {{R"({"recursive":"yes"})",
              R"(json: field "recursive" of BatchHashRequest must be true or false)"},
             {R"({"recursive":1})",
              R"(json: field "recursive" of BatchHashRequest must be true or false)"},
             {R"({"paths":[["a"]]})",
              R"(json: field "paths" of BatchHashRequest must be a list of strings)"},
             {"[]", "json: cannot read BatchHashRequest from a non-object value"}});
}

// Keys left out, such as basePath or outputPath, come back blank; each reader's errors name its
// own record.
TEST(RequestJson, ManifestAndEvidenceRequests) {
  auto g = DecodeManifestGenerateRequest(
      Json(R"({"basePath":"/card","outputPath":"","algorithms":["xxh64"],"recursive":true})"));
  ASSERT_TRUE(g.has_value()) << g.error().Message();
  EXPECT_EQ(g->BasePath, "/card");
  EXPECT_EQ(g->Algorithms, Strings{"xxh64"});
  EXPECT_TRUE(g->Recursive);
  auto v = DecodeManifestVerifyRequest(Json(R"({"manifestPath":"/l.txt"})"));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->ManifestPath, "/l.txt");
  EXPECT_EQ(v->BasePath, "");
  auto e = DecodeEvidenceExportRequest(
      Json(R"({"targetFiles":["/x","/y"],"manifestPath":"m","reportPath":"r"})"));
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->TargetFiles, (Strings{"/x", "/y"}));
  EXPECT_EQ(e->OutputPath, "");
  EXPECT_EQ(e->ReportPath, "r");

  ExpectBad(DecodeManifestGenerateRequest,
            {{R"({"basePath":["/card"]})",
              R"(json: field "basePath" of ManifestGenerateRequest must be a string)"},
             {R"({"recursive":"true"})",
              R"(json: field "recursive" of ManifestGenerateRequest must be true or false)"}});
  ExpectBad(DecodeManifestVerifyRequest,
            {{R"({"manifestPath":false})",
              R"(json: field "manifestPath" of ManifestVerifyRequest must be a string)"},
             {R"({"basePath":0})",
              R"(json: field "basePath" of ManifestVerifyRequest must be a string)"}});
  ExpectBad(DecodeEvidenceExportRequest,
            {{R"({"targetFiles":"/x"})",
              R"(json: field "targetFiles" of EvidenceExportRequest must be a list of strings)"},
             {R"({"outputPath":1.5})",
              R"(json: field "outputPath" of EvidenceExportRequest must be a string)"}});
}

// Every key of a report request is set, and a stray key inside details is ignored. An empty object
// gives all defaults, details included.
TEST(RequestJson, ReportRequestWithDetails) {
  auto r = DecodeReportRequest(Json(R"({
    "kind":"checksums","path":"p","paths":["a"],"recursive":true,"text":"t",
    "algorithms":["md5"],"target":"tg","manifestPath":"m","basePath":"b",
    "format":"pdf","formats":["pdf","csv"],"outputPath":"o","outputFolder":"f",
    "details":{"project":"P","client":"C","operator":"O","note":"N","x":1}})"));
  ASSERT_TRUE(r.has_value()) << r.error().Message();
  EXPECT_EQ(r->Kind, "checksums");
  EXPECT_EQ(r->Path, "p");
  EXPECT_EQ(r->Paths, Strings{"a"});
  EXPECT_TRUE(r->Recursive);
  EXPECT_EQ(r->Text, "t");
  EXPECT_EQ(r->Algorithms, Strings{"md5"});
  EXPECT_EQ(r->Target, "tg");
  EXPECT_EQ(r->ManifestPath, "m");
  EXPECT_EQ(r->BasePath, "b");
  EXPECT_EQ(r->Format, "pdf");
  EXPECT_EQ(r->Formats, (Strings{"pdf", "csv"}));
  EXPECT_EQ(r->OutputPath, "o");
  EXPECT_EQ(r->OutputFolder, "f");
  EXPECT_EQ(r->Details.Project, "P");
  EXPECT_EQ(r->Details.Note, "N");
  auto empty = DecodeReportRequest(Json("{}"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->Kind, "");
  EXPECT_EQ(empty->Details.Client, "");
  ExpectBad(
      DecodeReportRequest,
      {{R"({"details":"me"})", R"(json: field "details" of ReportRequest must be an object)"},
       {R"({"details":{"client":7}})", R"(json: field "client" of JobDetails must be a string)"},
       {R"({"formats":"pdf"})",
        R"(json: field "formats" of ReportRequest must be a list of strings)"},
       {R"({"kind":["hashes"]})", R"(json: field "kind" of ReportRequest must be a string)"}});
}

// A spec with no exclude key leaves Exclude unset. Errors inside nested objects name the inner
// record, FolderSpec or Schedule.
TEST(RequestJson, ArchiveJobRequestAndFolderSpec) {
  auto add = DecodeArchiveJobRequest(Json(R"({"kind":"add","spec":{
      "name":"Masters","root":"/m","algorithm":"xxh3","fromMhl":true,
      "schedule":{"every":"week","at":"10:00","weekday":2}}})"));
  ASSERT_TRUE(add.has_value()) << add.error().Message();
  EXPECT_EQ(add->Kind, "add");
  ASSERT_TRUE(add->Spec.has_value());
  EXPECT_EQ(add->Spec->Name, "Masters");
  EXPECT_EQ(add->Spec->Root, "/m");
  EXPECT_EQ(add->Spec->Algorithm, "xxh3");
  EXPECT_TRUE(add->Spec->FromMHL);
  EXPECT_FALSE(add->Spec->Exclude.has_value());  // the default exclusions
  EXPECT_EQ(add->Spec->Schedule.Every, "week");
  EXPECT_EQ(add->Spec->Schedule.Weekday, 2);

  auto none = DecodeFolderSpec(Json(R"({"exclude":[]})"));
  ASSERT_TRUE(none.has_value());
  ASSERT_TRUE(none->Exclude.has_value());
  EXPECT_TRUE(none->Exclude->empty());
  auto nulled = DecodeFolderSpec(Json(R"({"exclude":null})"));
  ASSERT_TRUE(nulled.has_value());
  EXPECT_FALSE(nulled->Exclude.has_value());

  // A null spec leaves Spec unset, and fromMhl not sent stays false.
  auto check = DecodeArchiveJobRequest(
      Json(R"({"kind":"check","folderId":"f1","addMhlGeneration":true,"spec":null})"));
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->FolderID, "f1");
  EXPECT_TRUE(check->AddMHLGeneration);
  EXPECT_FALSE(check->Spec.has_value());
  EXPECT_FALSE(check->FromMHL);

  ExpectBad(DecodeArchiveJobRequest,
            {{R"({"kind":1})", R"(json: field "kind" of ArchiveJobRequest must be a string)"},
             {R"({"spec":[]})", R"(json: field "spec" of ArchiveJobRequest must be an object)"},
             {R"({"spec":{"exclude":"*.tmp"}})",
              R"(json: field "exclude" of FolderSpec must be a list of strings)"},
             {R"({"spec":{"schedule":{"weekday":"2"}}})",
              R"(json: field "weekday" of Schedule must be a whole number)"},
             {R"({"fromMhl":"false"})",
              R"(json: field "fromMhl" of ArchiveJobRequest must be true or false)"}});
}

// These readers live in the archive and are held to the same type rules; a quoted number for limit
// is refused.
TEST(RequestJson, ArchiveQueriesReadByTheArchive) {
  auto q = archive::DecodeFindingQuery(
      Json(R"({"classes":["changed"],"under":"A","includeResolved":true,"offset":5,"limit":9})"));
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->Classes, std::vector{archive::Class::Changed});
  EXPECT_EQ(q->Offset, 5);
  EXPECT_EQ(q->Limit, 9);
  EXPECT_FALSE(archive::DecodeFindingQuery(Json(R"({"limit":"9"})")).has_value());
  auto s = archive::DecodeSchedule(Json(R"({"every":"day"})"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->Every, "day");
}

// The 100000 opening brackets fit well under the 1 << 20 (1048576) byte cap, so the parse fails on
// nesting depth rather than on size.
TEST(RequestJson, PageTextGoesThroughTheBoundedParser) {
  // What the page sends is parsed with a cap and a depth limit first; a
  // request nested deeper than the limit never reaches a reader.
  std::string deep(100000, '[');
  auto v = base::ParseJson(deep, {.max_bytes = 1 << 20});
  ASSERT_FALSE(v.has_value());
  auto ok = base::ParseJson(R"({"paths":["a"]})", {.max_bytes = 1 << 20});
  ASSERT_TRUE(ok.has_value());
  EXPECT_TRUE(DecodeBatchHashRequest(*ok).has_value());
}

}  // namespace
}  // namespace tallyvane::appliance
