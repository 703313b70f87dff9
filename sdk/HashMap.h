#pragma once

#include "sdk/VeltraString.h"
#include "core/Reference.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// Bucket selection of HashMap keys. Integer-like keys select their bucket directly, strings
// by 64-bit FNV-1a over their bytes, references and pointers by address.
template <class K, class Enable = void>
struct HashMapHash
{
	static uint64_t hash(const K& k) { return (uint64_t)k; }
};

template <>
struct HashMapHash<Veltra::String>
{
	static uint64_t hash(const Veltra::String& s)
	{
		uint64_t h = 14695981039346656037ull;
		for(size_t i = 0; i < s.size(); ++i)
		{
			// Bytes are sign-extended before mixing; the bucket order, and so the order in
			// which entries are met, depends on it.
			h ^= (uint64_t)(int64_t)(signed char)s[i];
			h *= 1099511628211ull;
		}
		return h;
	}
};

template <class T>
struct HashMapHash<Reference<T>>
{
	static uint64_t hash(const Reference<T>& r) { return (uint64_t)(uintptr_t)r.getPointer() >> 4; }
};

template <class T>
struct HashMapHash<T*>
{
	static uint64_t hash(T* p) { return (uint64_t)(uintptr_t)p >> 4; }
};

// Hash table with a power-of-two bucket count (4 at first) and insertion-ordered buckets.
// It doubles, redistributing the entries bucket by bucket in order, when an insert would
// take the entry count above eight times the bucket count. Iteration runs bucket 0 upwards,
// entries in bucket order, so the order in which entries are met is reproducible.
template <class K, class V>
class HashMap
{
public:
	typedef std::pair<K, V> Entry;

	// A position: (table, bucket index, entry index). The end position is (table, bucket count, 0).
	template <class MapT, class EntryT>
	class Iter
	{
	public:
		Iter() : map(nullptr), bucket(0), index(0) {}
		Iter(MapT* map_, size_t bucket_, size_t index_) : map(map_), bucket(bucket_), index(index_) {}
		template <class M2, class E2>
		Iter(const Iter<M2, E2>& o) : map(o.map), bucket(o.bucket), index(o.index) {}

		EntryT& operator*() const { return map->buckets[bucket][index]; }
		EntryT* operator->() const { return &map->buckets[bucket][index]; }

		Iter& operator++()
		{
			++index;
			if(index >= map->buckets[bucket].size())
			{
				index = 0;
				++bucket;
				while(bucket < map->buckets.size() && map->buckets[bucket].empty())
					++bucket;
			}
			return *this;
		}

		bool isNull() const { return map == nullptr; }

		template <class M2, class E2>
		bool operator==(const Iter<M2, E2>& o) const { return map == o.map && bucket == o.bucket && index == o.index; }
		template <class M2, class E2>
		bool operator!=(const Iter<M2, E2>& o) const { return !(*this == o); }

		MapT* map;
		size_t bucket;
		size_t index;
	};

	typedef Iter<HashMap, Entry> iterator;
	typedef Iter<const HashMap, const Entry> const_iterator;

	HashMap() : buckets(4), num_entries(0) {}

	size_t size() const { return num_entries; }
	bool empty() const { return num_entries == 0; }
	size_t numBuckets() const { return buckets.size(); }

	iterator begin() { return iterator(this, firstNonEmptyBucket(), 0); }
	iterator end() { return iterator(this, buckets.size(), 0); }
	const_iterator begin() const { return const_iterator(this, firstNonEmptyBucket(), 0); }
	const_iterator end() const { return const_iterator(this, buckets.size(), 0); }

	iterator find(const K& key)
	{
		const size_t b = bucketFor(key);
		for(size_t i = 0; i < buckets[b].size(); ++i)
			if(buckets[b][i].first == key)
				return iterator(this, b, i);
		return end();
	}
	const_iterator find(const K& key) const
	{
		const size_t b = bucketFor(key);
		for(size_t i = 0; i < buckets[b].size(); ++i)
			if(buckets[b][i].first == key)
				return const_iterator(this, b, i);
		return end();
	}

	bool contains(const K& key) const { return find(key) != end(); }

	// Replaces the value of an existing key; otherwise appends a new entry, growing first.
	iterator insert(const K& key, const V& value)
	{
		iterator it = find(key);
		if(it != end())
		{
			it->second = value;
			return it;
		}
		if(num_entries + 1 > 8 * buckets.size())
			grow();
		++num_entries;
		const size_t b = bucketFor(key);
		buckets[b].push_back(Entry(key, value));
		return iterator(this, b, buckets[b].size() - 1);
	}

	// Removes the key's entry, keeping the order of the others. Returns true when one was removed.
	bool erase(const K& key)
	{
		iterator it = find(key);
		if(it == end())
			return false;
		buckets[it.bucket].erase(buckets[it.bucket].begin() + (std::ptrdiff_t)it.index);
		--num_entries;
		return true;
	}

	void clear()
	{
		buckets.clear();
		buckets.resize(4);
		num_entries = 0;
	}

private:
	size_t bucketFor(const K& key) const { return (size_t)(HashMapHash<K>::hash(key) & (uint64_t)(buckets.size() - 1)); }

	size_t firstNonEmptyBucket() const
	{
		size_t b = 0;
		while(b < buckets.size() && buckets[b].empty())
			++b;
		return b;
	}

	void grow()
	{
		std::vector<std::vector<Entry>> old;
		old.swap(buckets);
		buckets.resize(old.size() * 2);
		for(auto& bucket : old)
			for(auto& entry : bucket)
				buckets[bucketFor(entry.first)].push_back(std::move(entry));
	}

	std::vector<std::vector<Entry>> buckets;
	size_t num_entries;
};
