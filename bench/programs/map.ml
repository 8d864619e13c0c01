(* map.vl's work on a native list: the elements 1..4096, built once; then 64
   rounds of mapping x * 2, mapping x + 1 over that, and summing with a right
   fold whose step is a closure (x + acc). Each element costs three closure
   calls a round, as in map.vl (which pays further calls for its fold
   encoding). *)
let sum l = List.fold_right (fun x acc -> x + acc) l 0
let l = List.init 4096 (fun i -> i + 1)
let () =
  let total = ref 0 in
  for _ = 1 to 64 do
    total := !total + sum (List.map (fun x -> x + 1) (List.map (fun x -> x * 2) l))
  done;
  print_int !total; print_newline ()
