// ovra::mpi: containers sent, received, broadcast and summed, for every element type, views
// travelling without their gaps, and the refusals that every rank agrees on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "distributed/datatype_count.hpp"
#include "distributed/support.hpp"
#include "ovra/block_cyclic.hpp"
#include "ovra/mpi.hpp"
#include "support/failing_heap.hpp"

namespace {
using ovra_test::value;
using ovra_test::world_rank;
using ovra_test::world_size;
// Each test runs in every process of the MPI job and picks its part from its rank. Where a message
// travels, rank 0 sends and rank 1 receives while the others pass by; in collective calls every
// rank takes part in the same order, since one that stayed out would leave the rest waiting.
// Salted values in a 6 × 6 parent tell received elements from those that were there before. After
// a refusal the tests check that the container is unchanged, and several then make a transfer that
// must succeed, which shows the ranks are still in step.
MPI_Comm const world = MPI_COMM_WORLD;

// Stateless: it exists so that gtest runs each TYPED_TEST below once for each type in
// element_types.
template <class T>
class mpi_containers : public testing::Test {};
TYPED_TEST_SUITE(mpi_containers, ovra_test::element_types, ovra_test::position_names);

// A 3 × 4 view at (1, 1) of a 6 × 6 matrix: ld 6 > rows; the parent's other elements mark
// what must not be read or written.
template <class T>
ovra::dense2D<T> parent_with_salt(unsigned salt) {
  ovra::dense2D<T> p(6, 6);
  // The index is column-major, k = i + 6j, so element (1, 1) of the parent, the first of the view,
  // is k = 7.
  for (unsigned k = 0; k < 36; ++k) p.data()[k] = value<T>(k, salt);
  return p;
}

// Checks all 36 elements, so a stray write into a gap shows as well as a missing one. The view
// covers rows 1 to 3 and columns 1 to 4, offsets 7 to 27. Received values are compared at the
// receiver's own offsets, which works because sender and receiver cut their views at the same
// place.
template <class T>
void expect_view_holds(ovra::dense2D<T> const& parent, unsigned salt_inside,
                       unsigned salt_outside) {
  for (unsigned j = 0; j < 6; ++j)
    for (unsigned i = 0; i < 6; ++i) {
      bool const inside = i >= 1 && i < 4 && j >= 1 && j < 5;
      EXPECT_EQ(parent.data()[i + 6 * j], value<T>(i + 6 * j, inside ? salt_inside : salt_outside))
          << i << "," << j;
    }
}

// Three containers go out on tags 7, 8 and 9, and the receives take them in that order. The dense
// receiver is a view that already has the right shape; the symmetric one and the vector start
// empty and must come out with the sender's size.
TYPED_TEST(mpi_containers, a_view_travels_without_its_gaps_and_an_empty_receiver_takes_the_shape) {
  using T = TypeParam;
  if (world_size() < 2) GTEST_SKIP() << "needs two ranks";
  int const rank = world_rank();
  if (rank == 0) {
    ovra::dense2D<T> p = parent_with_salt<T>(1);
    EXPECT_EQ(ovra::mpi::send(p.sub_matrix(1, 1, 3, 4), 1, 7, world), 0);
    ovra::symmetric_full<T> s(5);
    // The packed symmetric storage of dimension 5 has 5 · 6 / 2 = 15 elements.
    for (unsigned k = 0; k < 15; ++k) s.data()[k] = value<T>(k, 3);
    EXPECT_EQ(ovra::mpi::send(s, 1, 8, world), 0);
    ovra::dense1D<T, 8> v(9);
    for (unsigned k = 0; k < 9; ++k) v.data()[k] = value<T>(k, 4);
    EXPECT_EQ(ovra::mpi::send(v, 1, 9, world), 0);
  } else if (rank == 1) {
    ovra::dense2D<T> p = parent_with_salt<T>(2);
    ovra::dense2D<T> view = p.sub_matrix(1, 1, 3, 4);
    EXPECT_EQ(ovra::mpi::recv(view, 0, 7, world), 0);
    expect_view_holds(p, 1, 2);
    ovra::symmetric_full<T> s;
    EXPECT_EQ(ovra::mpi::recv(s, MPI_ANY_SOURCE, 8, world), 0);
    ASSERT_EQ(s.dim(), 5u);
    for (unsigned k = 0; k < 15; ++k) EXPECT_EQ(s.data()[k], value<T>(k, 3));
    ovra::dense1D<T, 8> v;
    // The messages with tags 7 and 8 have been received by now, so the wildcard can only match the
    // vector sent with tag 9.
    EXPECT_EQ(ovra::mpi::recv(v, 0, MPI_ANY_TAG, world), 0);
    ASSERT_EQ(v.size(), 9u);
    for (unsigned k = 0; k < 9; ++k) EXPECT_EQ(v.data()[k], value<T>(k, 4));
  }
}

TYPED_TEST(mpi_containers, bcast_and_allreduce_sum_of_views) {
  using T = TypeParam;
  int const rank = world_rank(), size = world_size();
  int const root = size - 1;
  // Only the root starts with salt 5. On the other ranks the view must change to 5 while the
  // surrounding elements stay at 6.
  ovra::dense2D<T> p = parent_with_salt<T>(rank == root ? 5u : 6u);
  ovra::dense2D<T> view = p.sub_matrix(1, 1, 3, 4);
  EXPECT_EQ(ovra::mpi::bcast(view, root, world), 0);
  expect_view_holds(p, 5, rank == root ? 5u : 6u);
  ovra::dense2D<T> fresh;
  // Both arms are lvalues of one type, so the conditional yields the container itself and bcast
  // fills `fresh`, not a temporary copy. On the root `fresh` takes no part and stays empty, hence
  // the check on the other ranks only.
  EXPECT_EQ(ovra::mpi::bcast(rank == root ? view : fresh, root, world), 0);
  if (rank != root) {
    ASSERT_EQ(fresh.rows(), 3u);
    ASSERT_EQ(fresh.cols(), 4u);
    EXPECT_EQ(fresh.data()[0], p.data()[7]);
  }
  // Each rank adds rank + 1 times the same numbers: the sum is size (size + 1) / 2 times.
  ovra::dense2D<T> q = parent_with_salt<T>(9);
  ovra::dense2D<T> part = q.sub_matrix(1, 1, 3, 4);
  // View element (i, j) lies at parent offset (i + 1) + 6(j + 1) = i + 6j + 7, so this scales the
  // salt 9 values already there and the sum can be checked by parent offset.
  for (unsigned j = 0; j < 4; ++j)
    for (unsigned i = 0; i < 3; ++i)
      part.data()[i + 6 * j] = T(rank + 1) * value<T>(i + 6 * j + 7, 9);
  EXPECT_EQ(ovra::mpi::allreduce_sum(part, world), 0);
  // With 4 ranks the factors are 1 + 2 + 3 + 4 = 10 = 4 · 5 / 2.
  T const times = T(size * (size + 1) / 2);
  for (unsigned j = 0; j < 6; ++j)
    for (unsigned i = 0; i < 6; ++i) {
      bool const inside = i >= 1 && i < 4 && j >= 1 && j < 5;
      EXPECT_EQ(q.data()[i + 6 * j],
                inside ? times * value<T>(i + 6 * j, 9) : value<T>(i + 6 * j, 9));
    }
  // Here each rank adds its own number, starting from 0: with 4 ranks, 0 + 1 + 2 + 3 = 6.
  ovra::dense1D<T, 8> v(5, T(rank));
  EXPECT_EQ(ovra::mpi::allreduce_sum(v, world), 0);
  EXPECT_EQ(v.data()[4], T(size * (size - 1) / 2));
}

TEST(mpi_containers, allreduce_sum_of_one_shape_in_different_layouts) {
  // One rank holds a contiguous 4 × 3, the others a 4 × 3 view with ld 6, and the other way
  // round: the same sum everywhere, the gaps untouched.
  int const rank = world_rank(), size = world_size();
  // The contiguous matrix sits first on rank 0, then on the last rank. With a single rank both
  // rounds are the same and no view is summed.
  for (int contiguous_on : {0, size - 1}) {
    SCOPED_TRACE(contiguous_on);
    ovra::dense2D<double> parent(6, 3, -1.0), own(4, 3);
    ovra::dense2D<double> x = rank == contiguous_on ? own : parent.sub_matrix(1, 0, 4, 3);
    for (unsigned j = 0; j < 3; ++j)
      for (unsigned i = 0; i < 4; ++i) x.data()[i + j * x.ld()] = double(rank + 1) * (i + 4 * j);
    // Leaving the test here relies on the code being the same on every rank; a rank that left
    // alone would miss the next round's sum and the others would wait for it.
    ASSERT_EQ(ovra::mpi::allreduce_sum(x, world), 0);
    double const times = size * (size + 1) / 2.0;
    for (unsigned j = 0; j < 3; ++j)
      for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(x.data()[i + j * x.ld()], times * (i + 4 * j));
    if (rank != contiguous_on)
      for (unsigned j = 0; j < 3; ++j) {
        // The view takes rows 1 to 4 of 6, so rows 0 and 5 of each column are the gaps and must
        // keep the -1 they were filled with.
        EXPECT_EQ(parent.data()[6 * j], -1.0);
        EXPECT_EQ(parent.data()[6 * j + 5], -1.0);
      }
  }
}

// The codes depend on the call. For bcast, -1 means shapes that disagree and -2 a root outside 0
// to size - 1; for send and recv, -2 is a bad partner rank and, for send, -3 a bad tag. In a job
// of one rank nothing can disagree, so the shape cases expect 0.
TEST(mpi_refusals, every_rank_returns_the_same_code_and_nothing_is_written) {
  int const rank = world_rank(), size = world_size();
  // bcast: one rank's non-empty container of another shape.
  ovra::dense2D<double> a(rank == size - 1 ? 2u : 3u, 3, 1.0 + rank);
  int code = ovra::mpi::bcast(a, 0, world);
  if (size > 1) {
    EXPECT_EQ(code, -1);
    EXPECT_EQ(a.data()[0], 1.0 + rank);
  } else {
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(ovra::mpi::bcast(a, size, world), -2);
  EXPECT_EQ(ovra::mpi::bcast(a, -1, world), -2);
  // allreduce_sum: shapes that differ somewhere.
  ovra::dense1D<double, 8> v(rank == 0 ? 4u : 5u, 2.0);
  EXPECT_EQ(ovra::mpi::allreduce_sum(v, world), size > 1 ? -1 : 0);
  // Both cases expect 2.0: a refused sum leaves the value alone, and a sum over one rank is that
  // rank's own value.
  EXPECT_EQ(v.data()[0], size > 1 ? 2.0 : 2.0);
  // Point to point: a bad destination or tag is refused before anything is sent.
  EXPECT_EQ(ovra::mpi::send(v, size, 0, world), -2);
  // Destination 0 exists in every job, so the negative tag is the only thing to refuse. No rank
  // posts a matching receive, so the call must return without a partner.
  EXPECT_EQ(ovra::mpi::send(v, 0, -4, world), -3);
  EXPECT_EQ(ovra::mpi::recv(v, size + 3, 0, world), -2);
}

// All three messages use tag 0, and MPI keeps their order between two ranks. Each receive, refused
// or not, must use up exactly one container: if the first left its elements behind, the second
// would take them for a header. The sender gets 0 each time, as it isn't told of the refusal.
TEST(mpi_refusals, a_refused_message_is_dropped_and_the_next_one_arrives) {
  if (world_size() < 2) GTEST_SKIP() << "needs two ranks";
  int const rank = world_rank();
  if (rank == 0) {
    ovra::dense2D<float> m(4, 4, 3.0f), n(2, 2, 5.0f);
    EXPECT_EQ(ovra::mpi::send(m, 1, 0, world), 0);
    EXPECT_EQ(ovra::mpi::send(m, 1, 0, world), 0);
    EXPECT_EQ(ovra::mpi::send(n, 1, 0, world), 0);
  } else if (rank == 1) {
    ovra::dense2D<float> wrong(2, 2, 1.0f);
    EXPECT_EQ(ovra::mpi::recv(wrong, 0, 0, world), -1);
    EXPECT_EQ(wrong.data()[0], 1.0f);
    // An empty receiver whose storage cannot be had: the control object comes first.
    ovra::dense2D<float> empty;
    {
      // The heap grants the requests of one `new` and refuses the next, so the failure falls on
      // the element storage.
      ovra_test::failing_heap heap(ovra_test::mallocs_per_new());
      EXPECT_EQ(ovra::mpi::recv(empty, 0, 0, world), ovra::mpi::no_storage);
    }
    EXPECT_TRUE(empty.empty());
    // `wrong` is still 2 × 2 after its refusal, so the third message fits it.
    EXPECT_EQ(ovra::mpi::recv(wrong, 0, 0, world), 0);
    EXPECT_EQ(wrong.data()[3], 5.0f);
  }
}

TEST(mpi_refusals, a_message_whose_elements_do_not_fit_its_header_is_dropped_whole) {
  if (world_size() < 2) GTEST_SKIP() << "needs two ranks";
  int const rank = world_rank();
  // A raw pair of messages as a peer could send them: a header of `head` unsigned ints, then
  // `count` doubles.
  auto raw = [](std::vector<unsigned> head, std::size_t count) {
    std::vector<double> elements(count, 9.0);
    MPI_Send(head.data(), int(head.size()), MPI_UNSIGNED, 1, 11, world);
    MPI_Send(elements.data(), int(count), MPI_DOUBLE, 1, 11, world);
  };
  // Packed, dimension 10 takes 10 · 11 / 2 = 55 elements, so index 54 is the last. The receivers
  // hold 7, a value no sender uses, so any write would show.
  ovra::symmetric_full<double> packed(10), none;
  packed = 7.0;
  ovra::dense2D<double> small(2, 2, 7.0), empty;
  ovra::dense1D<double, 8> vector;
  struct row {
    char const* what;
    std::function<void()> send;
    std::function<int()> receive;
    std::function<bool()> unchanged;
  } const rows[] = {
      {"n × n dense into a packed n × n",
       [] { EXPECT_EQ(ovra::mpi::send(ovra::dense2D<double>(10, 10, 1.0), 1, 11, world), 0); },
       [&] { return ovra::mpi::recv(packed, 0, 11, world); },
       [&] { return packed.data()[54] == 7.0; }},
      {"large n × n dense into an empty packed",
       [] { EXPECT_EQ(ovra::mpi::send(ovra::dense2D<double>(300, 300, 1.0), 1, 11, world), 0); },
       [&] { return ovra::mpi::recv(none, 0, 11, world); }, [&] { return none.dim() == 0; }},
      {"2 × 2 header, 200000 elements",
       [&] {
         // The header fits `small` exactly; only the element count, 200000 instead of 4, gives the
         // message away.
         raw({2, 2}, 200000);
       },
       [&] { return ovra::mpi::recv(small, 0, 11, world); },
       [&] { return small.data()[3] == 7.0; }},
      {"3 × 3 header, 4 elements",
       [&] {
         // The opposite case: the header promises 9 elements and 4 come.
         raw({3, 3}, 4);
       },
       [&] { return ovra::mpi::recv(empty, 0, 11, world); }, [&] { return empty.empty(); }},
      {"a vector 4 × 2",
       [&] {
         // Here the count agrees with the header, 4 · 2 = 8, but a vector can't take two columns.
         raw({4, 2}, 8);
       },
       [&] { return ovra::mpi::recv(vector, 0, 11, world); }, [&] { return vector.empty(); }},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.what);
    if (rank == 0) {
      r.send();
      EXPECT_EQ(ovra::mpi::send(ovra::dense1D<double, 8>(3, 5.0), 1, 11, world), 0);
    } else if (rank == 1) {
      EXPECT_EQ(r.receive(), -1);
      EXPECT_TRUE(r.unchanged());
      // Both messages were taken off the wire: the next container arrives as it was sent.
      ovra::dense1D<double, 8> next;
      EXPECT_EQ(ovra::mpi::recv(next, 0, 11, world), 0);
      ASSERT_EQ(next.size(), 3u);
      EXPECT_EQ(next.data()[2], 5.0);
    }
  }
}

// Every rank walks the same table in the same order, because many rows are collective. `want` and
// `makes` are worked out for each rank, since a refusal can give the two ends of a message
// different codes. A false `makes` only means that no type is required, not that none may be made.
TEST(mpi_datatypes, every_type_made_is_freed_on_success_and_on_refusal) {
  int const rank = world_rank(), size = world_size();
  int const last = size - 1;
  ovra::dense2D<double> p = parent_with_salt<double>(1), q = parent_with_salt<double>(2);
  ovra::dense2D<double> view = p.sub_matrix(1, 1, 3, 4), other = q.sub_matrix(1, 1, 4, 3);
  ovra::process_grid g(world), column(world, size, 1);
  // `a` and `b` have one shape on different grids and blockings, so redistribute can work between
  // them; `c` has 6 columns instead of 7 and serves the refusals.
  ovra::block_cyclic<double> a(g, 9, 7, 2, 3, 1.0), b(column, 9, 7, 4, 1), c(g, 9, 6, 2, 2);
  ovra::dense2D<double> source(9, 7, 2.0), whole, wrong(2, 2);
  struct call {
    char const* what;
    std::function<int()> run;
    int want;
    bool makes;  // a strided view travels on this rank: a type must be made
  };
  // Ranks beyond the first two have no part in the point-to-point rows and report 0.
  bool const pair = size > 1 && rank < 2;
  call const calls[] = {
      {"send and recv of a view",
       [&] {
         return !pair       ? 0
                : rank == 0 ? ovra::mpi::send(view, 1, 3, world)
                            : ovra::mpi::recv(view, 0, 3, world);
       },
       0, pair},
      {"recv refused for its shape",
       [&] {
         return !pair       ? 0
                : rank == 0 ? ovra::mpi::send(view, 1, 4, world)
                            : ovra::mpi::recv(other, 0, 4, world);
       },
       pair && rank == 1 ? -1 : 0, pair && rank == 0},
      {"bcast of a view", [&] { return ovra::mpi::bcast(view, last, world); }, 0, true},
      {"bcast refused on one rank",
       [&] { return ovra::mpi::bcast(rank == 0 && size > 1 ? other : view, last, world); },
       size > 1 ? -1 : 0, size == 1},
      {"allreduce_sum of a view", [&] { return ovra::mpi::allreduce_sum(view, world); }, 0, true},
      {"allreduce_sum refused on one rank",
       [&] { return ovra::mpi::allreduce_sum(rank == 0 && size > 1 ? other : view, world); },
       size > 1 ? -1 : 0, rank != 0 || size == 1},
      {"scatter", [&] { return ovra::scatter(rank == 0 ? source : whole, 0, a); }, 0, false},
      {"scatter refused", [&] { return ovra::scatter(rank == 0 ? p : whole, 0, c); }, -1, false},
      {"redistribute", [&] { return ovra::redistribute(a, b); }, 0, false},
      {"redistribute refused", [&] { return ovra::redistribute(a, c); }, -2, false},
      {"gather", [&] { return ovra::gather(b, 0, whole); }, 0, false},
      {"gather refused", [&] { return ovra::gather(b, 0, rank == 0 ? wrong : whole); }, -3, false},
  };
  for (call const& k : calls) {
    SCOPED_TRACE(k.what);
    // A new balance for each call, so a type leaked by one row isn't counted against the next.
    ovra_test::datatype_balance balance;
    EXPECT_EQ(k.run(), k.want);
    EXPECT_EQ(balance.alive(), 0) << balance.made() << " made";
    if (k.makes) {
      EXPECT_GT(balance.made(), 0u);
    }
  }
}

// Storage that cannot be had on one rank, for an empty receiver of `big` doubles: only
// requests of at least the element storage's size are failed (MPI's own smaller ones, made
// while the call communicates, go through), and only the first of them.
unsigned const big = 100000;
// The threshold is 100000 · 8 = 800000 bytes. The refusal lasts as long as the returned object, so
// callers hold it in an inner block that ends before the transfer that must succeed.
std::unique_ptr<ovra_test::failing_heap> refuse_storage_if(bool here) {
  return std::unique_ptr<ovra_test::failing_heap>(
      here ? new ovra_test::failing_heap(0, false, big * sizeof(double)) : nullptr);
}

TEST(mpi_storage, bcast_into_an_empty_container_refused_on_one_rank_changes_no_rank) {
  int const rank = world_rank(), size = world_size();
  if (size < 2) GTEST_SKIP() << "needs two ranks";
  // With at least two ranks the last one is never the root, so the refusal hits a receiver.
  int const failing = size - 1;
  ovra::dense1D<double, 8> x;
  if (rank == 0) x = ovra::dense1D<double, 8>(big, 4.0);
  int code = 0;
  {
    auto heap = refuse_storage_if(rank == failing);
    code = ovra::mpi::bcast(x, 0, world);
    // One failure confirms that the code came from the refused element storage.
    if (heap) {
      EXPECT_EQ(heap->failures(), 1u);
    }
  }
  EXPECT_EQ(code, ovra::mpi::no_storage);
  // The receivers that got storage do not keep it: every receiver is as it was, empty.
  if (rank != 0) {
    EXPECT_TRUE(x.empty());
  } else {
    EXPECT_EQ(x.size(), big);
  }
  // The ranks go on together.
  EXPECT_EQ(ovra::mpi::bcast(x, 0, world), 0);
  // The ranks that had storage in the first round receive again into an empty container, like the
  // one that failed.
  ASSERT_EQ(x.size(), big);
  EXPECT_EQ(x.data()[big - 1], 4.0);
}

TEST(mpi_storage, recv_into_an_empty_container_without_storage_drops_a_large_message) {
  if (world_size() < 2) GTEST_SKIP() << "needs two ranks";
  int const rank = world_rank();
  if (rank == 0) {
    // Large enough to be sent by rendezvous: the send returns once the receiver dropped it.
    ovra::dense1D<double, 8> x(big, 2.0), next(3, 6.0);
    EXPECT_EQ(ovra::mpi::send(x, 1, 5, world), 0);
    EXPECT_EQ(ovra::mpi::send(next, 1, 5, world), 0);
  } else if (rank == 1) {
    ovra::dense1D<double, 8> x;
    {
      auto heap = refuse_storage_if(true);
      EXPECT_EQ(ovra::mpi::recv(x, 0, 5, world), ovra::mpi::no_storage);
      EXPECT_EQ(heap->failures(), 1u);
    }
    // `x` must still be empty here: had it kept the size of the dropped message, the 3 elements
    // that follow would be refused for their shape.
    EXPECT_TRUE(x.empty());
    EXPECT_EQ(ovra::mpi::recv(x, 0, 5, world), 0);
    ASSERT_EQ(x.size(), 3u);
    EXPECT_EQ(x.data()[2], 6.0);
  }
}

}  // namespace
