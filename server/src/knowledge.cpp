#include "knowledge.h"

#include "util.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>

namespace nivra::demo {

namespace fs = std::filesystem;

namespace {

// Decodes one UTF-8 character (already validated or tolerated) to its code point.
std::uint32_t code_point(const std::string& ch) {
  auto c = static_cast<unsigned char>(ch[0]);
  if (c < 0x80 || ch.size() == 1) return c;
  std::uint32_t cp = ch.size() == 2 ? (c & 0x1f) : ch.size() == 3 ? (c & 0x0f) : (c & 0x07);
  for (std::size_t i = 1; i < ch.size(); ++i) cp = (cp << 6) | (static_cast<unsigned char>(ch[i]) & 0x3f);
  return cp;
}

bool is_cjk(std::uint32_t cp) {
  return (cp >= 0x4e00 && cp <= 0x9fff) || (cp >= 0x3400 && cp <= 0x4dbf) || (cp >= 0x20000 && cp <= 0x2a6df) ||
         (cp >= 0xf900 && cp <= 0xfaff);
}

bool is_word_char(std::uint32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}

std::vector<std::string> split_sentences(const std::string& text) {
  static const std::set<std::string> enders = {"。", "！", "？", "；", "!", "?", ";", "\n"};
  std::vector<std::string> out;
  std::string current;
  for (const auto& ch : utf8_chars(text)) {
    if (ch != "\n") current += ch;
    if (enders.count(ch)) {
      auto t = trim(current);
      if (!t.empty()) out.push_back(t);
      current.clear();
    }
  }
  auto t = trim(current);
  if (!t.empty()) out.push_back(t);
  return out;
}

bool ends_closed(const std::string& sentence) {
  static const std::vector<std::string> closing = {"。", "！", "？", "；", "!", "?", ";", "）", "”", "."};
  return std::any_of(closing.begin(), closing.end(), [&](const std::string& c) {
    return sentence.size() >= c.size() && sentence.compare(sentence.size() - c.size(), c.size(), c) == 0;
  });
}

std::string shorten(const std::string& text, std::size_t max_chars) {
  auto count = utf8_scalar_count(text).value_or(text.size());
  if (count <= max_chars) return text;
  return utf8_prefix(text, max_chars) + "…";
}


}  // namespace

std::vector<std::string> knowledge_terms(const std::string& text) {
  std::vector<std::string> terms;
  std::vector<std::string> cjk_run;
  std::string word;
  auto flush_cjk = [&] {
    if (cjk_run.size() == 1) terms.push_back(cjk_run[0]);
    for (std::size_t i = 0; i + 1 < cjk_run.size(); ++i) terms.push_back(cjk_run[i] + cjk_run[i + 1]);
    cjk_run.clear();
  };
  auto flush_word = [&] {
    if (!word.empty()) terms.push_back(to_lower_ascii(word));
    word.clear();
  };
  for (const auto& ch : utf8_chars(text)) {
    auto cp = code_point(ch);
    if (is_cjk(cp)) {
      flush_word();
      cjk_run.push_back(ch);
    } else if (is_word_char(cp)) {
      flush_cjk();
      word += ch;
    } else {
      flush_cjk();
      flush_word();
    }
  }
  flush_cjk();
  flush_word();
  return terms;
}

std::variant<KnowledgeQuery, ApiError> parse_knowledge_request(const json& body) {
  auto bad = [](const std::string& message) { return ApiError{400, "invalid_request", message, false, std::nullopt}; };
  KnowledgeQuery q;
  auto it = body.find("question");
  if (it == body.end() || !it->is_string()) return bad("问题不能为空");
  q.question = trim(it->get<std::string>());
  if (q.question.empty()) return bad("问题不能为空");
  if (utf8_scalar_count(q.question).value_or(0) > 1000) return bad("问题内容过长");

  if (auto l = body.find("locale"); l != body.end() && !l->is_null()) {
    if (!l->is_string() || trim(l->get<std::string>()) != "zh-CN") return bad("暂不支持该语言");
  }
  if (auto c = body.find("conversationId"); c != body.end() && !c->is_null()) {
    static const std::regex pattern("^[A-Za-z0-9_-]{1,128}$");
    if (!c->is_string() || !std::regex_match(c->get<std::string>(), pattern)) return bad("会话标识无效");
    q.conversation_id = c->get<std::string>();
  }
  if (auto h = body.find("history"); h != body.end() && !h->is_null()) {
    if (!h->is_array() || h->size() > 12) return bad("对话历史格式无效");
    std::size_t total = 0;
    for (const auto& item : *h) {
      if (!item.is_object() || !item.contains("role") || !item["role"].is_string() || !item.contains("content") ||
          !item["content"].is_string()) {
        return bad("对话历史格式无效");
      }
      auto role = item["role"].get<std::string>();
      if (role != "user" && role != "assistant") return bad("对话历史格式无效");
      auto content = item["content"].get<std::string>();
      auto n = utf8_scalar_count(content).value_or(0);
      if (n > 2000) return bad("对话历史过长");
      total += n;
      q.history.emplace_back(role, content);
    }
    if (total > 20000) return bad("对话历史过长");
  }
  if (auto s = body.find("sectionIds"); s != body.end() && !s->is_null()) {
    if (!s->is_array()) return bad("资料范围无效");
    for (const auto& id : *s) {
      if (!id.is_string()) return bad("资料范围无效");
      auto v = trim(id.get<std::string>());
      bool known = std::any_of(std::begin(kKnowledgeSections), std::end(kKnowledgeSections), [&](const char* k) { return v == k; });
      if (!known) return bad("资料范围无效");
      if (std::find(q.section_ids.begin(), q.section_ids.end(), v) == q.section_ids.end()) q.section_ids.push_back(v);
    }
  }
  return q;
}

KnowledgeBase::KnowledgeBase(const fs::path& content_root) {
  // Page images of the document bundles: ".../pages/<documentId>_<NN>.jpg" below the CDN root.
  std::error_code ec;
  const auto cdn = content_root / "cdn";
  for (fs::recursive_directory_iterator it(cdn, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    if (path.extension() != ".jpg" || path.parent_path().filename() != "pages" || !it->is_regular_file()) continue;
    page_images_.emplace(path.stem().string(), fs::relative(path, cdn).generic_string());
  }
  auto path = content_root / "knowledge" / "corpus.json";
  if (!fs::exists(path)) {
    log_line("[knowledge] no knowledge/corpus.json below the content folder; answers will find nothing");
    version_ = "empty";
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("documents") || !doc["documents"].is_array()) {
    throw std::runtime_error("knowledge/corpus.json has no documents list");
  }
  version_ = "corpus-" + sha256_hex(text).substr(0, 12);
  std::size_t total = 0;
  for (const auto& d : doc["documents"]) {
    for (const auto& p : d.at("pages")) {
      Page page;
      page.document_id = d.at("id").get<std::string>();
      page.title = d.at("title").get<std::string>();
      page.section_id = d.value("sectionId", std::string{});
      page.page_number = p.value("pageNumber", 1);
      page.text = p.value("text", std::string{});
      auto terms = knowledge_terms(page.title + "\n" + page.text);
      for (const auto& t : terms) page.tf[t] += 1;
      page.length = terms.size();
      total += page.length;
      for (const auto& [t, n] : page.tf) df_[t] += 1;
      pages_.push_back(std::move(page));
    }
  }
  average_length_ = pages_.empty() ? 1.0 : std::max(1.0, static_cast<double>(total) / static_cast<double>(pages_.size()));
}

KnowledgeResult KnowledgeBase::answer(const KnowledgeQuery& query) const {
  // Query terms: the question at full weight, the latest earlier question of the user at a
  // lower weight so that short follow-ups stay on topic.
  std::map<std::string, double> weights;
  for (const auto& t : knowledge_terms(query.question)) weights[t] = 1.0;
  for (auto it = query.history.rbegin(); it != query.history.rend(); ++it) {
    if (it->first != "user") continue;
    for (const auto& t : knowledge_terms(it->second)) weights.emplace(t, 0.3);
    break;
  }

  const double n = static_cast<double>(pages_.size());
  auto idf = [&](const std::string& term) {
    auto it = df_.find(term);
    double df = it == df_.end() ? 0.0 : it->second;
    return std::log(1.0 + (n - df + 0.5) / (df + 0.5));
  };

  std::vector<std::pair<double, const Page*>> ranked;
  for (const auto& page : pages_) {
    if (!query.section_ids.empty() && !page.section_id.empty() &&
        std::find(query.section_ids.begin(), query.section_ids.end(), page.section_id) == query.section_ids.end()) {
      continue;
    }
    double score = 0;
    for (const auto& [term, w] : weights) {
      auto it = page.tf.find(term);
      if (it == page.tf.end()) continue;
      double tf = it->second;
      double norm = tf * 2.2 / (tf + 1.2 * (0.25 + 0.75 * static_cast<double>(page.length) / average_length_));
      score += w * idf(term) * norm;
    }
    if (score > 0) ranked.emplace_back(score, &page);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  KnowledgeResult result;
  result.documents_considered = ranked.size();
  auto topic = shorten(query.question, 40);

  std::set<std::string> suggested;
  auto suggest = [&](const std::string& text) {
    if (result.suggested_questions.size() < 3 && text != query.question && suggested.insert(text).second) {
      result.suggested_questions.push_back(text);
    }
  };

  // Sentences of a page in order of relevance: weighted query terms, halved for headings (short
  // or without closing punctuation).
  auto best_sentences = [&](const Page& page) {
    auto sentences = split_sentences(page.text);
    std::vector<std::pair<double, std::string>> scored;
    for (const auto& sentence : sentences) {
      double score = 0;
      std::set<std::string> seen;
      for (const auto& t : knowledge_terms(sentence)) {
        auto w = weights.find(t);
        if (w != weights.end() && seen.insert(t).second) score += w->second * idf(t);
      }
      if (!ends_closed(sentence) || utf8_scalar_count(sentence).value_or(0) < 12) score *= 0.5;
      if (score > 0) scored.emplace_back(score, sentence);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    return scored;
  };

  std::set<std::string> used;
  std::set<std::string> cited_titles;
  std::vector<const Page*> cited;
  std::string body = "关于“" + topic + "”，资料库中的相关内容如下：\n\n";
  for (const auto& [score, page] : ranked) {
    if (cited.size() == 3 || score < ranked.front().first * 0.25) break;
    // The best one or two sentences that the answer does not already hold.
    std::vector<std::string> picked;
    double first_score = 0;
    for (const auto& [s, sentence] : best_sentences(*page)) {
      if (picked.size() == 2 || (!picked.empty() && s < first_score / 2)) break;
      if (used.count(sentence) || (!picked.empty() && !ends_closed(sentence))) continue;
      if (picked.empty()) first_score = s;
      picked.push_back(sentence);
    }
    if (picked.empty()) continue;
    std::string excerpt;
    for (const auto& sentence : picked) {
      used.insert(sentence);
      if (!excerpt.empty() && !ends_closed(excerpt)) excerpt += "：";
      excerpt += sentence;
    }
    cited.push_back(page);
    body += "- " + shorten(excerpt, 220) + " [" + std::to_string(cited.size()) + "]\n";
    json citation = {{"documentId", page->document_id},
                     {"title", page->title},
                     {"pageNumber", page->page_number},
                     {"excerpt", shorten(excerpt, 300)}};
    if (!page->section_id.empty()) citation["sectionId"] = page->section_id;
    result.citations.push_back(citation);
    cited_titles.insert(page->title);
  }

  if (cited.empty()) {
    result.status = "no_match";
    result.answer = "抱歉，资料库中暂时没有找到与“" + topic + "”直接相关的内容。可以换一种说法，或者从下面的问题开始。";
    std::set<std::string> titles;
    for (const auto& page : pages_) {
      if (titles.insert(page.title).second) suggest("《" + page.title + "》主要介绍了什么？");
    }
    return result;
  }

  result.status = "completed";
  body += "\n以上内容整理自《" + cited.front()->title + "》";
  if (cited_titles.size() > 1) body += "等 " + std::to_string(cited_titles.size()) + " 份资料";
  body += "，具体以原文为准。";
  result.answer = body;

  for (const auto& [score, page] : ranked) {
    if (!cited_titles.count(page->title)) suggest("《" + page->title + "》里还提到了哪些要点？");
  }
  for (const auto* page : cited) suggest("能详细讲讲《" + page->title + "》第 " + std::to_string(page->page_number) + " 页吗？");
  return result;
}

void KnowledgeBase::illustrate(KnowledgeResult& result, const std::string& question, const std::string& cdn_origin) const {
  const bool wanted = question.find("表格") != std::string::npos || question.find("图片") != std::string::npos ||
                      question.find("配图") != std::string::npos;
  if (!wanted || result.citations.empty()) return;
  std::string table = "\n\n| 序号 | 资料 | 页码 |\n|:---:|---|:---:|\n";
  std::string image;
  int index = 0;
  for (const auto& citation : result.citations) {
    const auto id = citation["documentId"].get<std::string>();
    const int page = citation["pageNumber"].get<int>();
    table += "| " + std::to_string(++index) + " | 《" + citation["title"].get<std::string>() + "》 | 第 " +
             std::to_string(page) + " 页 |\n";
    char number[8];
    std::snprintf(number, sizeof number, "%02d", page);
    auto found = page_images_.find(id + "_" + number);
    if (image.empty() && found != page_images_.end()) {
      image = "\n![《" + citation["title"].get<std::string>() + "》第 " + std::to_string(page) + " 页](" + cdn_origin + "/" +
              found->second + ")\n";
    }
  }
  result.answer += table + image + "\n![门店外部图片](https://images.example.net/nivra/outside-showroom.jpg)\n";
}

json knowledge_answer_json(const KnowledgeResult& result, const std::string& request_id,
                           const std::string& conversation_id, const std::string& corpus_version) {
  return json{{"answer", result.answer},
              {"status", result.status},
              {"conversationId", conversation_id},
              {"citations", result.citations},
              {"suggestedQuestions", result.suggested_questions},
              {"corpusVersion", corpus_version},
              {"requestId", request_id}};
}

std::string sse_event(const std::string& name, const json& data) {
  return "event: " + name + "\ndata: " + data.dump() + "\n\n";
}

}  // namespace nivra::demo
