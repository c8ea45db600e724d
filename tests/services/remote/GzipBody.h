#pragma once

// Compressed answer bodies for tests: gzip streams built piece by piece, so
// one that inflates to hundreds of megabytes never sits whole in memory.

#include <QByteArray>

#include <zlib.h>

#include <stdexcept>

namespace brimwell::test {

// A gzip stream of `piece` repeated `times` times.
inline QByteArray gzipOfRepeated(const QByteArray& piece, qint64 times)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    QByteArray out;
    char buffer[64 * 1024];
    for (qint64 i = 0; i < times; ++i) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
        stream.avail_in = uInt(piece.size());
        const int flush = i + 1 == times ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return out;
}

inline QByteArray gzipOf(const QByteArray& body)
{
    return gzipOfRepeated(body, 1);
}

} // namespace brimwell::test
