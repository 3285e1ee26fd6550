#pragma once

class Database;

// The cached pictures of links ("image_cache").
class ImageCacheTable
{
public:
    explicit ImageCacheTable(Database& db) : m_db(db) {}

    // Drops the pictures cached more than a month ago.
    void removeOld();

private:
    Database& m_db;
};
