// Knowledge answers: term retrieval over the demo documents and an extractive answer with
// citations and suggested follow-up questions.
#pragma once

#include "http_common.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace nivra::demo {

// Terms of a text: lower-cased ASCII words and digit runs, and CJK character bigrams (a lone
// CJK character between other characters is kept as a unigram).
std::vector<std::string> knowledge_terms(const std::string& text);

inline constexpr const char* kKnowledgeSections[] = {"brandCredentials", "productMaterials", "designAcademy",
                                                      "salesEnablement",  "storeOperations",  "orderDelivery"};

struct KnowledgeQuery {
  std::string question;
  std::optional<std::string> conversation_id;
  std::vector<std::pair<std::string, std::string>> history;  // role, content (oldest first)
  std::vector<std::string> section_ids;
};

// Validates a request body; the error answer names what is wrong.
std::variant<KnowledgeQuery, ApiError> parse_knowledge_request(const json& body);

struct KnowledgeResult {
  std::string answer;            // Markdown text
  std::string status;            // "completed" or "no_match"
  json citations = json::array();
  std::vector<std::string> suggested_questions;
  std::size_t documents_considered = 0;
};

class KnowledgeBase {
 public:
  // Loads knowledge/corpus.json below the content folder; a missing file gives an empty corpus.
  explicit KnowledgeBase(const std::filesystem::path& content_root);

  KnowledgeResult answer(const KnowledgeQuery& query) const;
  // For a question that asks for a table or pictures ("表格", "图片", "配图"): appends a table of
  // the cited pages, the first cited page's image from the CDN (when the content has page images)
  // and one image from outside the trusted origins, which clients must not show.
  void illustrate(KnowledgeResult& result, const std::string& question, const std::string& cdn_origin) const;
  const std::string& corpus_version() const { return version_; }
  std::size_t page_count() const { return pages_.size(); }

 private:
  struct Page {
    std::string document_id;
    std::string title;
    std::string section_id;
    int page_number = 1;
    std::string text;
    std::map<std::string, int> tf;
    std::size_t length = 0;
  };
  std::vector<Page> pages_;
  std::map<std::string, std::string> page_images_;  // "<documentId>_<NN>" -> path below the CDN root
  std::map<std::string, int> df_;
  double average_length_ = 1;
  std::string version_;
};

// The answer as the JSON object that completes a stream or forms a whole JSON answer.
json knowledge_answer_json(const KnowledgeResult& result, const std::string& request_id,
                           const std::string& conversation_id, const std::string& corpus_version);

// One server-sent event.
std::string sse_event(const std::string& name, const json& data);

}  // namespace nivra::demo
