/*
 * Stores an ImportedModel as one flat binary file and rebuilds it from there. Writing and reading
 * are two mirrored sequences of calls with no tags between the fields, so a step added, dropped or
 * moved in one has to change in the other too. Each goes through a small class that owns the open
 * file and turns a failure into a HelperError, which is why neither sequence tests results. The
 * reading side also keeps a running total of unread bytes, which bounds the counts it meets and
 * must end at exactly zero.
 */
#include "modelpreview/ImportedModelFile.h"

#include "HelperError.h"

#include <QFile>

#include <cstring>
#include <limits>

namespace brimwell::helper {

namespace {

// The eight characters fill the array with no terminator, so sizeof is the exact length in the
// file and the comparison has to be memcmp, not a string compare.
constexpr char kMagic[8] = {'B', 'W', 'M', 'O', 'D', 'E', 'L', '3'};

class Writer {
public:
    explicit Writer(const QString& path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail();
        }
    }

    void bytes(const void* data, std::size_t size)
    {
        if (size > 0 && m_file.write(static_cast<const char*>(data), qint64(size)) != qint64(size)) {
            fail();
        }
    }
    // Copies the object's own bytes, so T has to be a plain type. Its width becomes the width in
    // the file, hence the casts at the call sites.
    template <typename T>
    void value(const T& v)
    {
        bytes(&v, sizeof(T));
    }
    void name(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        value(std::uint32_t(utf8.size()));
        bytes(utf8.constData(), std::size_t(utf8.size()));
    }
    template <typename Vector>
    void count(const Vector& v)
    {
        value(std::uint64_t(v.size()));
    }
    template <typename Vector>
    void array(const Vector& v)
    {
        bytes(v.data(), v.size() * sizeof(typename Vector::value_type));
    }
    // QFile buffers writes, so a full disk may show only at this flush. Leaving it to the
    // destructor would close the file and lose that error.
    void finish()
    {
        if (!m_file.flush()) {
            fail();
        }
        m_file.close();
    }

private:
    [[noreturn]] void fail() const
    {
        throw HelperError(QStringLiteral("Could not write the model file %1: %2").arg(m_file.fileName(), m_file.errorString()));
    }

    QFile m_file;
};

class Reader {
public:
    explicit Reader(const QString& path)
        : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly)) {
            fail();
        }
        m_left = std::uint64_t(m_file.size());
    }

    void bytes(void* into, std::uint64_t size)
    {
        // The budget is tested first, so an oversized request never reaches the read. Size zero
        // skips the read because an empty vector may hand over a null pointer.
        if (size > m_left || (size > 0 && m_file.read(static_cast<char*>(into), qint64(size)) != qint64(size))) {
            fail();
        }
        m_left -= size;
    }
    template <typename T>
    T value()
    {
        T v{};
        bytes(&v, sizeof(T));
        return v;
    }
    // A count of items of `itemBytes` each that the rest of the file can hold.
    std::uint64_t count(std::uint64_t itemBytes)
    {
        const std::uint64_t n = value<std::uint64_t>();
        // Dividing avoids the overflow that n * itemBytes could run into. With 100 bytes left and
        // 12-byte items, 100 / 12 gives 8: a count of 8 passes and 9 fails.
        if (itemBytes > 0 && n > m_left / itemBytes) {
            fail();
        }
        return n;
    }
    std::uint32_t count32(std::uint64_t itemBytes)
    {
        const std::uint32_t n = value<std::uint32_t>();
        if (itemBytes > 0 && n > m_left / itemBytes) {
            fail();
        }
        return n;
    }
    QString name()
    {
        const std::uint32_t length = count32(1);
        // Can stay uninitialized because bytes() either fills the whole length or throws.
        QByteArray utf8(qsizetype(length), Qt::Uninitialized);
        bytes(utf8.data(), length);
        return QString::fromUtf8(utf8);
    }
    // Expects n from count() with this element size; that check keeps the multiplication below
    // from wrapping.
    template <typename Vector>
    void array(Vector& v, std::uint64_t n)
    {
        v.resize(std::size_t(n));
        bytes(v.data(), n * sizeof(typename Vector::value_type));
    }
    bool atEnd() const { return m_left == 0; }

    [[noreturn]] void fail() const
    {
        throw HelperError(QStringLiteral("The model reader's answer %1 is incomplete.").arg(m_file.fileName()));
    }

private:
    QFile m_file;
    // Bytes not yet consumed: set from the file size on opening and lowered only by bytes().
    std::uint64_t m_left = 0;
};

} // namespace

void writeImportedModelFile(const QString& path, const ImportedModel& model)
{
    Writer out(path);
    out.bytes(kMagic, sizeof(kMagic));
    out.name(model.declaredUnit);
    out.value(std::uint32_t(model.meshes.size()));
    for (const ImportedMesh& mesh : model.meshes) {
        out.name(mesh.name);
        const PreviewSceneColor color = mesh.color.value_or(PreviewSceneColor{});
        // The colour bytes follow even when the flag is 0, so the fixed part of a mesh entry keeps
        // one size.
        out.value(std::uint8_t(mesh.color ? 1 : 0));
        out.bytes(color.data(), sizeof(color));
        out.count(mesh.positions);
        out.count(mesh.normals);
        out.count(mesh.indices);
        out.count(mesh.triangleColors);
        out.array(mesh.positions);
        out.array(mesh.normals);
        out.array(mesh.indices);
        out.array(mesh.triangleColors);
    }
    out.value(std::uint32_t(model.instances.size()));
    for (const ImportedInstance& instance : model.instances) {
        // Goes out at the member's own width, with no cast. The reader takes four bytes here, so
        // another member type would shift everything after it.
        out.value(instance.mesh);
        out.name(instance.name);
        out.value(instance.plate);
        out.bytes(instance.transform.data(), sizeof(instance.transform));
    }
    out.value(std::uint32_t(model.plates.size()));
    for (const PreviewScenePlate& plate : model.plates) {
        out.value(std::int32_t(plate.number));
        out.name(plate.name);
    }
    out.value(std::uint32_t(model.declaredPlateInstanceCounts.size()));
    for (const int count : model.declaredPlateInstanceCounts) {
        out.value(std::int32_t(count));
    }
    out.finish();
}

ImportedModel readImportedModelFile(const QString& path)
{
    Reader in(path);
    char magic[sizeof(kMagic)];
    in.bytes(magic, sizeof(magic));
    if (std::memcmp(magic, kMagic, sizeof(kMagic)) != 0) {
        in.fail();
    }
    ImportedModel model;
    model.declaredUnit = in.name();
    // The smallest mesh entry: empty name, colour flag and colour, four counts.
    const std::uint32_t meshCount = in.count32(4 + 1 + 12 + 32);
    model.meshes.resize(meshCount);
    for (ImportedMesh& mesh : model.meshes) {
        mesh.name = in.name();
        const bool hasColor = in.value<std::uint8_t>() != 0;
        PreviewSceneColor color{};
        in.bytes(color.data(), sizeof(color));
        if (hasColor) {
            mesh.color = color;
        }
        // All four counts are checked against the same remainder, before any array is consumed.
        // Together they can still exceed it, and then bytes() throws at the array that runs short.
        const std::uint64_t positions = in.count(sizeof(Vec3f));
        const std::uint64_t normals = in.count(sizeof(Vec3f));
        const std::uint64_t indices = in.count(sizeof(std::uint32_t));
        const std::uint64_t colors = in.count(sizeof(std::uint32_t));
        in.array(mesh.positions, positions);
        in.array(mesh.normals, normals);
        in.array(mesh.indices, indices);
        in.array(mesh.triangleColors, colors);
    }
    // The smallest instance is its mesh, an empty name's length, its plate and 16 doubles: 140
    // bytes. With 300 bytes left, a count of 3 is refused.
    const std::uint32_t instanceCount = in.count32(4 + 4 + 4 + 128);
    model.instances.resize(instanceCount);
    for (ImportedInstance& instance : model.instances) {
        instance.mesh = in.value<std::uint32_t>();
        instance.name = in.name();
        instance.plate = in.value<std::uint32_t>();
        in.bytes(instance.transform.data(), sizeof(instance.transform));
    }
    const std::uint32_t plateCount = in.count32(4 + 4);
    model.plates.resize(plateCount);
    for (PreviewScenePlate& plate : model.plates) {
        plate.number = in.value<std::int32_t>();
        plate.name = in.name();
    }
    const std::uint32_t declared = in.count32(4);
    for (std::uint32_t i = 0; i < declared; ++i) {
        model.declaredPlateInstanceCounts.push_back(in.value<std::int32_t>());
    }
    // Leftover bytes mean the counts and the contents disagree, so the file is refused even though
    // each field was read.
    if (!in.atEnd()) {
        in.fail();
    }
    return model;
}

} // namespace brimwell::helper
