// The final answer of the knowledge assistant, as decoded from a JSON answer or the stream's
// "completed" event.

import { ServiceError } from './errors';
import { arrayValue, isJsonObject, numberValue, objectValue, rawStringValue, stringArrayValue, stringValue } from './validation';

export interface KnowledgeCitation {
  documentId: string;
  title: string;
  sectionId?: string;
  pageNumber?: number;
  excerpt?: string;
}

export interface KnowledgeAnswer {
  answer: string;
  status?: string;
  conversationId?: string;
  citations: KnowledgeCitation[];
  suggestedQuestions: string[];
  corpusVersion?: string;
  requestId?: string;
}

const ANSWER_LIMIT = 8 * 1024 * 1024;
const CITATION_LIMIT = 1_000;

function optionalText(value: unknown, field: string, maxLength: number): string | undefined {
  return stringValue(value, field, { optional: true, maxLength, allowEmpty: true }) || undefined;
}

function decodeCitation(value: unknown, index: number): KnowledgeCitation {
  if (!isJsonObject(value)) throw new ServiceError('bad_response', `引用 ${index} 格式无效`);
  const field = (name: string) => `citations[${index}].${name}`;
  const citation: KnowledgeCitation = {
    documentId: stringValue(value.documentId, field('documentId'), { maxLength: 256 }),
    title: stringValue(value.title, field('title'), { maxLength: 1_024 }),
  };
  const sectionId = optionalText(value.sectionId, field('sectionId'), 256);
  const pageNumber = numberValue(value.pageNumber, field('pageNumber'), { optional: true, integer: true, minimum: 1, maximum: 100_000 });
  const excerpt = optionalText(value.excerpt, field('excerpt'), 16_384);
  if (sectionId !== undefined) citation.sectionId = sectionId;
  if (pageNumber !== undefined) citation.pageNumber = pageNumber;
  if (excerpt !== undefined) citation.excerpt = excerpt;
  return citation;
}

export function decodeKnowledgeAnswer(value: unknown): KnowledgeAnswer {
  const data = objectValue(value, '知识问答响应格式无效');
  let citations: KnowledgeCitation[] = [];
  if (data.citations !== undefined && data.citations !== null) {
    const list = arrayValue(data.citations, 'citations');
    if (list.length > CITATION_LIMIT) throw new ServiceError('response_too_large', '知识问答引用数量过多');
    citations = list.map(decodeCitation);
  }
  const answer: KnowledgeAnswer = {
    answer: rawStringValue(data.answer, 'answer', { maxLength: ANSWER_LIMIT }),
    citations,
    suggestedQuestions: stringArrayValue(data.suggestedQuestions, 'suggestedQuestions', { optional: true, maximumItems: 100 }),
  };
  const optional = { status: 128, conversationId: 128, corpusVersion: 256, requestId: 256 } as const;
  for (const [name, maxLength] of Object.entries(optional) as Array<[keyof typeof optional, number]>) {
    const text = optionalText(data[name], name, maxLength);
    if (text !== undefined) answer[name] = text;
  }
  return answer;
}
